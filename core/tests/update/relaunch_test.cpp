/*
 * Checks two things: a profile lock that one holder has at a time, and the start of a program that
 * outlives its caller. The lock is taken with a wait limit and released by destroying its holder.
 * The start tests ask the started program itself what it received: on Windows a recording program
 * writes down its arguments, elsewhere a shell script writes a marker file that the test polls
 * for. Further tests check that a handle or descriptor of the caller is not passed on, and that a
 * missing program comes back as an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>

#include "win_support.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "test_support.h"
#include "update/relaunch.h"

namespace quillmere::update {
namespace {

using namespace std::chrono_literals;
using quillmere::testing::poll_until;
using quillmere::testing::TempDir;

TEST(ProfileLock, OneHolderAtATimeAndTheNextWaitsForTheFirstToLetGo) {
    TempDir dir;
    const auto file = dir.path() / "profile.lock";
    // Kept behind a pointer so that reset() below can let go of the lock in the middle of the
    // test.
    auto first = std::make_unique<ProfileLock>(ProfileLock::take(file, 0ms));
    ASSERT_TRUE(first->held());
    // With a wait of 0 ms a taken lock is reported through held() at once.
    EXPECT_FALSE(ProfileLock::take(file, 0ms).held()) << "the profile is taken";

    // Nothing makes this thread reach take() before the reset below. The result is the same in
    // either order: it waits and then gets the lock, or finds it free.
    auto second = std::async(std::launch::async, [&] { return ProfileLock::take(file, 60s); });
    first.reset();
    EXPECT_TRUE(second.get().held());
}

#ifdef _WIN32
// The stand-in records how it was started: the arguments as the new program reads them back.
TEST(StartDetached, RunsTheProgramWithItsArgumentsAsGiven) {
    TempDir dir;
    const std::filesystem::path folder = dir.path() / L"新 版本";
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder / L"quillmere.exe";
    std::filesystem::copy_file(QM_RECORD_ARGS, program);
    const auto record = dir.path() / "record.txt";
    wintest::record_into(record);
    // Each argument strains command-line quoting in its own way: a space, an empty string that
    // would vanish unquoted, inner quotes, and a final backslash that would escape the closing
    // quote if it were not doubled.
    const std::vector<std::string> arguments = {"--restarted", "有 空格", "", "say \"hi\"",
                                                "C:\\my dir\\"};
    ASSERT_TRUE(start_detached(program, arguments));
    const auto recorded = wintest::wait_for_record(record);
    ASSERT_TRUE(recorded) << "the program was not started";
    EXPECT_EQ(recorded->arguments, arguments);
}

// The ids of this process's children, as they are now.
std::vector<DWORD> children() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId()) {
            ids.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return ids;
}

// A file opened without sharing cannot be opened again while any process holds a handle to it:
// the new program, which keeps running (the local service), must not hold this one's.
TEST(StartDetached, PassesNoHandleOfThisProcess) {
    TempDir dir;
    const auto file = dir.path() / "held";
    // TRUE makes the handle inheritable, so a start that lets the child inherit handles would pass
    // it on.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE held = CreateFileW(file.c_str(), GENERIC_WRITE, 0, &inheritable, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Listed before the start, so that the new child can be told apart from children that were
    // already running.
    const std::vector<DWORD> before = children();
    const auto started = start_detached(quillmere::testing::service_executable(),
                                        {"--port", "0", "--key", "qm-relaunch-test-01"});
    // Once this handle is closed, only a copy in another process can make the exclusive open below
    // fail.
    CloseHandle(held);
    HANDLE again = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    // Read right away, before the calls below can overwrite it.
    const DWORD error = GetLastError();
    bool ran = false;
    for (const DWORD id : children()) {
        HANDLE child =
            std::ranges::count(before, id) == 0
                ? OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE,
                              FALSE, id)
                : nullptr;
        DWORD code = 0;
        if (child != nullptr) {
            // A child that has ended holds no handles, so the reopened file proves something only
            // if the child was still running.
            ran = ran || (GetExitCodeProcess(child, &code) && code == STILL_ACTIVE);
            TerminateProcess(child, 1);
            WaitForSingleObject(child, 5000);
            CloseHandle(child);
        }
    }
    // The assertions wait until the child has been stopped, because a failed ASSERT returns at
    // once and would leave it running.
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(ran) << "the program had ended before the file was opened again";
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the new program holds the file, error " << error;
    CloseHandle(again);
}

TEST(StartDetached, AMissingProgramIsAnError) {
    TempDir dir;
    const auto missing = dir.path() / L"没有 quillmere.exe";
    const auto started = start_detached(missing, {});
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with("无法启动客户端（" +
                                            quillmere::testing::utf8_of(missing) + "）："))
        << started.error();
}
#else
TEST(StartDetached, RunsTheProgramWithItsArgumentsInASessionOfItsOwn) {
    TempDir dir;
    const auto marker = dir.path() / "marker";
    // Written beside and renamed, so the marker is there only once it is complete.
    ASSERT_TRUE(start_detached(
        "/bin/sh", {"-c", "ps -o sid= -p $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"", marker.string()}));
    ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(marker); }));
    const std::string sid = quillmere::testing::read_bytes(marker);
    // ps may pad the number with blanks, which std::stol skips.
    EXPECT_NE(std::stol(sid), static_cast<long>(getsid(0))) << "a session of its own";
}

TEST(StartDetached, PassesOnlyTheStandardDescriptors) {
    TempDir dir;
    const auto marker = dir.path() / "fds";
    const int inheritable = ::open("/dev/null", O_RDONLY); // no close-on-exec
    ASSERT_GE(inheritable, 3);
    // The argument after the script becomes $0, so the marker path needs no quoting inside the
    // script text.
    ASSERT_TRUE(start_detached(
        "/bin/sh", {"-c", "ls /proc/$$/fd > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"", marker.string()}));
    ::close(inheritable);
    ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(marker); }));
    const std::string fds = quillmere::testing::read_bytes(marker);
    // ls writes one name per line into a file, so the number with its line end is looked for.
    EXPECT_EQ(fds.find(std::to_string(inheritable) + "\n"), std::string::npos) << fds;
}

TEST(StartDetached, AMissingProgramIsAnError) {
    const auto started = start_detached("/no/such/quillmere", {});
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with("无法启动客户端（/no/such/quillmere）："))
        << started.error();
}
#endif

} // namespace
} // namespace quillmere::update
