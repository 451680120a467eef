#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "crash_versions.h"
#include "results/commands.h"
#include "test_support.h"

extern char** environ;

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::names_in;
using quillmere::testing::read_bytes;
using quillmere::testing::TempDir;
using quillmere::testing::version_of;

const std::string kMetaName = "quillmerev4-093015.meta.json";

// Runs the saver for the given number of saves under strace, which logs the calls named by
// trace (descriptors shown as paths) and tampers with calls as the inject options say. The
// saver's output and messages go to output. Answers the wait status of strace, which ends as
// the saver did.
int run_saver_traced(const fs::path& root, int saves, const fs::path& log, const fs::path& output,
                     const std::string& trace, const std::vector<std::string>& injections = {}) {
    std::vector<std::string> args{"strace",         "-f", "-qq",       "-y", "-e",
                                  "trace=" + trace, "-o", log.string()};
    for (const std::string& injection : injections) {
        args.insert(args.end(), {"-e", "inject=" + injection});
    }
    args.insert(args.end(), {QM_SAVE_LOOP, root.string(), std::to_string(saves)});
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "strace", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "strace is not installed (scripts/setup.sh installs it)";
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// One traced call: "fsync" with the file its descriptor names, or "rename" with the old and the
// new name inside the folder.
struct Call {
    std::string kind;
    std::string file;
    std::string from;
    std::string to;
};

// The fsync and rename calls of one save.
std::vector<Call> trace_one_save(const fs::path& root, const fs::path& log) {
    const fs::path output = log.parent_path() / "saver.out";
    const int status =
        run_saver_traced(root, 1, log, output, "fsync,fdatasync,rename,renameat,renameat2");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_bytes(output);
    if (!WIFEXITED(status)) {
        return {};
    }

    static const std::regex fsync(R"re((?:fsync|fdatasync)\(\d+<([^>]*)>\) = 0)re");
    // renameat and renameat2 name the folder by a descriptor, rename by the path.
    static const std::regex rename(
        R"re(rename(?:at2?\(\d+<[^>]*>, |\()"([^"]*)", (?:\d+<[^>]*>, )?"([^"]*)"(?:, \w+)?\) = 0)re");
    std::vector<Call> calls;
    std::istringstream lines(read_bytes(log));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, fsync)) {
            calls.push_back({"fsync", m[1], "", ""});
        } else if (std::regex_search(line, m, rename)) {
            calls.push_back({"rename", "", fs::path(m[1].str()).filename().string(),
                             fs::path(m[2].str()).filename().string()});
        }
    }
    return calls;
}

// What survives a power loss rests on these flushes; no other test would notice them gone.
TEST(SaveFlushes, BothFilesBeforeEitherRenameAndTheFolderAfterBoth) {
    TempDir tmp;
    const fs::path root = tmp.path() / "results";
    const auto calls = trace_one_save(root, tmp.path() / "trace.log");
    const fs::path day = fs::canonical(root / testing::kCrashDay);

    std::vector<std::size_t> renames;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind == "rename") {
            renames.push_back(i);
        }
    }
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_EQ(calls[renames[0]].to, testing::kCrashName);
    EXPECT_EQ(calls[renames[1]].to, "quillmerev4-093015.meta.json");
    for (const std::size_t r : renames) {
        const std::string temporary = (day / calls[r].from).string();
        bool flushed = false;
        for (std::size_t i = 0; i < renames[0]; ++i) {
            flushed = flushed || (calls[i].kind == "fsync" && calls[i].file == temporary);
        }
        EXPECT_TRUE(flushed) << calls[r].from << " was not flushed before the first rename";
    }
    bool folder_flushed = false;
    for (std::size_t i = renames[1] + 1; i < calls.size(); ++i) {
        folder_flushed = folder_flushed || (calls[i].kind == "fsync" && calls[i].file == day);
    }
    EXPECT_TRUE(folder_flushed) << "the day folder was not flushed after the renames";
}

struct StepCase {
    std::string label;
    std::vector<std::string> injections; // strace's tampering with the second save
    std::string failed_file;             // named in the saver's error; empty when it is killed
    int text;                            // the text's version afterwards
    bool meta;                           // whether the text's own document is beside it then
};

class SaveStoppedAtAStep : public ::testing::TestWithParam<StepCase> {};

// The saver saves version 0, then version 1 over it, and the second save is killed or fails
// at one of its steps. The folder is then looked at after a listing has cleared up. The calls
// are counted per system call: the first save makes renameat calls 1 (its document has no old
// version to move aside), 2 (text) and 3 (document); the second 4 (the old document aside),
// 5 and 6; the only unlinkat call removes the old document; renameat2 puts back what was moved
// aside.
TEST_P(SaveStoppedAtAStep, LeavesTheTextWithItsOwnDocumentOrNone) {
    const auto& c = GetParam();
    TempDir tmp;
    const fs::path root = tmp.path() / "results";
    const fs::path day = root / testing::kCrashDay;
    const fs::path output = tmp.path() / "saver.out";
    const int status = run_saver_traced(root, 2, tmp.path() / "trace.log", output,
                                        "renameat,renameat2,unlinkat", c.injections);
    if (c.failed_file.empty()) {
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << read_bytes(output);
    } else {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << read_bytes(output);
        EXPECT_EQ(read_bytes(output),
                  "s写入失败（" + (day / c.failed_file).string() + "）：Input/output error\n");
    }
    const int text_before = version_of(read_bytes(day / testing::kCrashName), false);
    if (fs::exists(day / kMetaName)) {
        EXPECT_EQ(version_of(read_bytes(day / kMetaName), true), text_before);
    }

    auto days = list_results({root.string()}, AppPaths{});
    ASSERT_TRUE(days.has_value()) << days.error();
    EXPECT_EQ(version_of(read_bytes(day / testing::kCrashName), false), c.text);
    std::vector<std::string> expected{testing::kCrashName};
    if (c.meta) {
        EXPECT_EQ(version_of(read_bytes(day / kMetaName), true), c.text);
        expected.insert(expected.begin(), kMetaName);
    }
    EXPECT_EQ(names_in(day), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveStoppedAtAStep,
    ::testing::Values(
        StepCase{"killed_before_the_old_document_goes_aside",
                 {"renameat:signal=KILL:when=4"},
                 "",
                 0,
                 true},
        StepCase{"killed_before_the_text_lands", {"renameat:signal=KILL:when=5"}, "", 0, true},
        StepCase{"killed_before_the_document_lands", {"renameat:signal=KILL:when=6"}, "", 1, false},
        StepCase{"killed_before_the_old_document_is_removed",
                 {"unlinkat:signal=KILL:when=1"},
                 "",
                 1,
                 true},
        StepCase{"old_document_cannot_go_aside", {"renameat:error=EIO:when=4"}, kMetaName, 0, true},
        StepCase{"text_cannot_land", {"renameat:error=EIO:when=5"}, testing::kCrashName, 0, true},
        // The old document stays aside for the cleaning after the saver, which puts it back.
        StepCase{"text_cannot_land_nor_the_old_document_go_back",
                 {"renameat:error=EIO:when=5", "renameat2:error=EIO:when=1"},
                 testing::kCrashName,
                 0,
                 true},
        StepCase{"document_cannot_land", {"renameat:error=EIO:when=6"}, kMetaName, 1, false}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere
