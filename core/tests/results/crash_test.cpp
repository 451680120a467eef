#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "crash_versions.h"
#include "results/commands.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::crash_versions;
using quillmere::testing::names_in;
using quillmere::testing::read_bytes;
using quillmere::testing::TempDir;

// The saver process with its standard output on a pipe; killed and reaped when it goes.
class Saver {
public:
    explicit Saver(const fs::path& root) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        auto pid = quillmere::testing::spawn_process({QM_SAVE_LOOP, root.string()}, out[1]);
        pid_ = pid ? *pid : -1;
        ::close(out[1]);
        out_ = out[0];
    }
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;
    ~Saver() {
        kill();
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    bool started() const { return pid_ > 0; }

    // Waits for the saver's report of one finished save.
    bool saved_once() {
        char byte = 0;
        return ::read(out_, &byte, 1) == 1;
    }

    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Which version the file holds whole: 0 or 1, or -1 for anything else.
int version_of(const std::string& bytes, bool meta) {
    for (int v = 0; v < 2; ++v) {
        if (bytes == (meta ? crash_versions()[v].meta : crash_versions()[v].text)) {
            return v;
        }
    }
    return -1;
}

TEST(SaveKilledMidway, LeavesTheOldOrTheNewFileWholeNeverATornOne) {
    TempDir tmp;
    const fs::path root = tmp.path() / "results";
    const fs::path day = root / testing::kCrashDay;
    const fs::path text_file = day / testing::kCrashName;
    const fs::path meta_file = day / "quillmerev4-093015.meta.json";
    const auto& first = crash_versions()[0];
    ASSERT_TRUE(save_result({root.string(), testing::kCrashDay, testing::kCrashName, first.text,
                             first.meta},
                            AppPaths{})
                    .has_value());

    std::mt19937 random(std::random_device{}());
    int seen_changes = 0;
    int last_text = 0;
    int text = 0;
    int meta = 0;
    int split_pairs = 0;
    for (int round = 0; round < 25; ++round) {
        Saver saver(root);
        ASSERT_TRUE(saver.started()) << "cannot start " << QM_SAVE_LOOP;
        // Let it finish a few saves, then strike at a random point of the next one.
        const int saves = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < saves; ++i) {
            ASSERT_TRUE(saver.saved_once()) << "the saver stopped on its own";
        }
        const auto strike =
            std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 4000);
        while (std::chrono::steady_clock::now() < strike) {
        }
        saver.kill();

        text = version_of(read_bytes(text_file), false);
        meta = version_of(read_bytes(meta_file), true);
        ASSERT_NE(text, -1) << "torn text file after round " << round;
        ASSERT_NE(meta, -1) << "torn metadata file after round " << round;
        seen_changes += text != last_text;
        split_pairs += text != meta;
        last_text = text;
    }
    const std::size_t leftovers = names_in(day).size() - 2;
    // The saver really did replace the files while being killed.
    EXPECT_GT(seen_changes, 0);
    std::cout << "25 kills: " << leftovers << " temporary files left behind, " << split_pairs
              << " rounds ended between the two renames\n";

    auto days = list_results({root.string()}, AppPaths{});
    ASSERT_TRUE(days.has_value()) << days.error();
    ASSERT_EQ(days->size(), 1u);
    ASSERT_EQ(days->at(0).files.size(), 1u); // leftovers of killed saves are never results
    // A text beside the other version's document is listed without it.
    EXPECT_EQ(days->at(0).files[0].has_meta, text == meta);
    if (text == meta) {
        EXPECT_EQ(days->at(0).files[0].tokens, static_cast<std::uint64_t>(text + 1));
    }
    // The listing removed what the killed saves left.
    EXPECT_EQ(names_in(day),
              (std::vector<std::string>{"quillmerev4-093015.meta.json", "quillmerev4-093015.txt"}));
}

} // namespace
} // namespace quillmere
