#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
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
using quillmere::testing::version_of;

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

// Every kill leaves the text whole, with its own document or with none, never with the other
// version's; the next listing puts back a document that was moved aside from its own text.
TEST(SaveKilledMidway, LeavesEachTextWithItsOwnDocumentOrNoneAndNeverATornFile) {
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
    int pairs = 0;
    int texts_alone = 0;
    int put_back = 0;
    std::size_t leftovers = 0;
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

        const int text = version_of(read_bytes(text_file), false);
        ASSERT_NE(text, -1) << "torn text file after round " << round;
        const bool had_meta = fs::exists(meta_file);
        if (had_meta) {
            ASSERT_EQ(version_of(read_bytes(meta_file), true), text)
                << "the text beside another version's document after round " << round;
        }
        pairs += had_meta;
        texts_alone += !had_meta;
        leftovers += names_in(day).size() - (had_meta ? 2 : 1);

        auto days = list_results({root.string()}, AppPaths{});
        ASSERT_TRUE(days.has_value()) << days.error();
        ASSERT_EQ(version_of(read_bytes(text_file), false), text) << "round " << round;
        const bool has_meta = fs::exists(meta_file);
        if (has_meta) {
            ASSERT_EQ(version_of(read_bytes(meta_file), true), text)
                << "another version's document put back after round " << round;
        }
        EXPECT_TRUE(has_meta || !had_meta) << "the listing removed a document, round " << round;
        put_back += has_meta && !had_meta;
        ASSERT_EQ(days->size(), 1u);
        ASSERT_EQ(days->at(0).files.size(), 1u); // leftovers of killed saves are never results
        EXPECT_EQ(days->at(0).files[0].has_meta, has_meta);
        EXPECT_EQ(days->at(0).files[0].tokens,
                  has_meta ? std::optional(static_cast<std::uint64_t>(text + 1)) : std::nullopt);
        // The listing cleared up what the killed save left.
        std::vector<std::string> expected{testing::kCrashName};
        if (has_meta) {
            expected.insert(expected.begin(), "quillmerev4-093015.meta.json");
        }
        EXPECT_EQ(names_in(day), expected) << "round " << round;

        seen_changes += text != last_text;
        last_text = text;
    }
    // The saver really did replace the files while being killed.
    EXPECT_GT(seen_changes, 0);
    std::cout << "25 kills: " << pairs << " left the text with its document, " << texts_alone
              << " the text alone (" << put_back << " of them had it back from the listing), "
              << leftovers << " temporary files left behind\n";
}

} // namespace
} // namespace quillmere
