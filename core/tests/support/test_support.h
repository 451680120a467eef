#pragma once
// Helpers every C++ test suite may use, with no part of the core in them: a scratch folder,
// whole-file access, starting a child process, running a step as an ordinary user (permission
// checks do not bind root) and polling with a deadline. Starting a child and running as another
// user are POSIX only; the rest has an implementation on Windows too.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::testing {

// A path as UTF-8 text, the form the commands take and give, and back (a narrow string alone
// is read in the system's code page on Windows).
std::string utf8_of(const std::filesystem::path& path);
std::filesystem::path utf8_path(std::string_view text);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string text() const { return utf8_of(path_); }

private:
    std::filesystem::path path_;
};

void write_bytes(const std::filesystem::path& file, std::string_view bytes);
std::string read_bytes(const std::filesystem::path& file);

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// The id of no running process: on POSIX a child that has ended and been reaped, on Windows an
// id no process gets (ids are multiples of four and far smaller).
unsigned long dead_process_id();

// Runs step where permission bits are enforced: as is for an ordinary user, in a child process
// switched to the user "nobody" when running as root. Answers what step answered.
std::string run_unprivileged(const std::function<std::string()>& step);

// Re-checks condition until it holds or the deadline passes; true when it held.
bool poll_until(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = std::chrono::seconds(20));

// A one-use count-down, as std::latch, but on a mutex: libstdc++'s atomic wait, which std::latch
// uses, was seen to hang under mingw-w64.
class Latch {
public:
    explicit Latch(int count) : count_(count) {}
    void count_down();
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable zero_;
    int count_;
};

// The local service the suites start: $QUILLMERE_SERVICE_EXE when set, else the one this build
// made.
std::string service_executable();

// Starts the program at argv[0] with its standard input on /dev/null and its standard output
// (and standard error too, when asked) on output_fd. Gives the process id, or why it failed.
// On Windows output_fd is a C runtime descriptor (_pipe, _open), the child is a process group
// of its own (so that a console control event reaches it alone) and inherits no other handle.
std::expected<pid_t, std::string> spawn_process(const std::vector<std::string>& argv, int output_fd,
                                                bool with_stderr = false);

} // namespace quillmere::testing
