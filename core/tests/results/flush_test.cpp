#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "crash_versions.h"
#include "test_support.h"

extern char** environ;

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::read_bytes;
using quillmere::testing::TempDir;

// One traced call: "fsync" with the file its descriptor names, or "rename" with the old and the
// new name inside the folder.
struct Call {
    std::string kind;
    std::string file;
    std::string from;
    std::string to;
};

// The fsync and rename calls of one save, traced by strace with descriptors shown as paths.
std::vector<Call> trace_one_save(const fs::path& root, const fs::path& log) {
    const std::string program = QM_SAVE_LOOP;
    std::vector<std::string> args{
        "strace",      "-f",         "-qq",
        "-y",          "-e",         "trace=fsync,fdatasync,rename,renameat,renameat2",
        "-o",          log.string(), program,
        root.string(), "1"};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "strace", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "strace is not installed (scripts/setup.sh installs it)";
    if (spawned != 0) {
        return {};
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_bytes(log);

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

} // namespace
} // namespace quillmere
