/*
 * Terminates a process that keeps saving the same result, at random moments, and checks that the
 * text and metadata files still hold one complete version. Saver starts the helper program, reads
 * one byte from its output pipe per finished save, and kills it. The test first saves version 0
 * itself, then runs 25 rounds of start, wait, strike and compare on the same folder, and at last
 * lists the results to see that just one is found.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "crash_versions.h"
#include "results/commands.h"
#include "test_support.h"
#include "win_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::crash_versions;
using testing::read_bytes;
using testing::TempDir;
using testing::utf8_of;

// The saver process with its standard output on a pipe; terminated when it goes.
class Saver {
public:
    explicit Saver(const fs::path& root) {
        // Makes both pipe ends inheritable; the child needs the write end as its standard output.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE write_end = nullptr;
        if (!CreatePipe(&out_, &write_end, &inherit, 0)) {
            return;
        }
        // The read end stays with this process, or the child would inherit a handle to it too.
        SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write_end;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        const fs::path program = wintest::program_folder() / L"results_save_loop.exe";
        // Quoted because either path may contain spaces. CreateProcessW may write into the command
        // line, so it gets a mutable buffer.
        std::wstring command = L"\"" + program.native() + L"\" \"" + root.native() + L"\"";
        PROCESS_INFORMATION info{};
        if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
            process_ = info.hProcess;
            CloseHandle(info.hThread);
        }
        // Closed even when the start failed. If this process kept its write end, ReadFile would
        // block forever after the saver's exit instead of failing.
        CloseHandle(write_end);
    }
    // A copy would close the same handles a second time.
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;
    ~Saver() {
        kill();
        if (out_ != nullptr) {
            CloseHandle(out_);
        }
    }

    bool started() const { return process_ != nullptr; }

    // Waits for the saver's report of one finished save.
    bool saved_once() {
        // Blocks until a byte arrives; returns false once the pipe has no writer left.
        char byte = 0;
        DWORD got = 0;
        return ReadFile(out_, &byte, 1, &got, nullptr) && got == 1;
    }

    void kill() {
        if (process_ != nullptr) {
            TerminateProcess(process_, 9);
            // TerminateProcess returns before the process is gone. Waiting ensures that it writes
            // nothing more while the files are read.
            WaitForSingleObject(process_, INFINITE);
            CloseHandle(process_);
            // Makes a second call harmless, as the destructor calls kill again after the test has.
            process_ = nullptr;
        }
    }

private:
    HANDLE process_ = nullptr;
    HANDLE out_ = nullptr;
};

// Returns the index of the version whose bytes match exactly, or -1 for anything else, such as a
// half-written file.
int version_of(const std::string& bytes, bool meta) {
    for (int v = 0; v < 2; ++v) {
        if (bytes == (meta ? crash_versions()[v].meta : crash_versions()[v].text)) {
            return v;
        }
    }
    return -1;
}

TEST(SaveTerminatedMidway, LeavesTheOldOrTheNewFileWholeNeverATornOne) {
    // The saver takes the folder as a char argument, in the system's code page: an ASCII path.
    TempDir scratch;
    const fs::path root = scratch.path() / L"results";
    const std::string root_text = utf8_of(root);
    const fs::path day = root / testing::kCrashDay;
    const fs::path text_file = day / testing::kCrashName;
    const fs::path meta_file = day / L"quillmerev4-093015.meta.json";
    const auto& first = crash_versions()[0];
    ASSERT_TRUE(
        save_result({root_text, testing::kCrashDay, testing::kCrashName, first.text, first.meta},
                    AppPaths{})
            .has_value());

    std::mt19937 random(std::random_device{}());
    int seen_changes = 0;
    int last_text = 0;
    for (int round = 0; round < 25; ++round) {
        Saver saver(root);
        ASSERT_TRUE(saver.started()) << "cannot start results_save_loop.exe";
        // One to three saves, then a further 0 to 3999 microseconds, so that the kill lands at
        // varying points of the next save.
        const int saves = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < saves; ++i) {
            ASSERT_TRUE(saver.saved_once()) << "the saver stopped on its own";
        }
        const auto strike =
            std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 4000);
        // Spins because a sleep is too coarse for delays of microseconds.
        while (std::chrono::steady_clock::now() < strike) {
        }
        saver.kill();

        // The two files are judged separately: a kill between their replacements may leave them at
        // different versions.
        const int text = version_of(read_bytes(text_file), false);
        const int meta = version_of(read_bytes(meta_file), true);
        ASSERT_NE(text, -1) << "torn text file after round " << round;
        ASSERT_NE(meta, -1) << "torn metadata file after round " << round;
        seen_changes += text != last_text;
        last_text = text;
    }
    // Without a single change of version the rounds would prove nothing about replacing a file.
    EXPECT_GT(seen_changes, 0);

    auto days = list_results({root_text}, AppPaths{});
    ASSERT_TRUE(days.has_value()) << days.error();
    ASSERT_EQ(days->size(), 1u);
    ASSERT_EQ(days->at(0).files.size(), 1u); // leftovers of terminated saves are never results
    EXPECT_TRUE(days->at(0).files[0].has_meta);
}

} // namespace
} // namespace quillmere
