/*
 * Starts a program in its own session through posix_spawn and implements the profile lock with
 * flock. The lock belongs to the open file, so it lasts until the descriptor is closed, by the
 * destructor or by the end of the process.
 */
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include "update/relaunch.h"

// Passed to posix_spawn so that the new program gets this process's environment.
extern char** environ;

namespace quillmere::update {
namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(50);

} // namespace

std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments) {
    // Holds the strings that argv points into. It must be complete before the pointers are taken,
    // since growing it could move them.
    std::vector<std::string> owned{program.string()};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : owned) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // Libraries leave descriptors open without close-on-exec (a listening socket, for one); the
    // new program gets only the standard three.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        return std::unexpected("无法启动客户端（" + program.string() + "）：" + std::strerror(rc));
    }
    return {};
}

ProfileLock ProfileLock::take(const std::filesystem::path& lock_file,
                              std::chrono::milliseconds patience) {
    // Close-on-exec matters for the lock: a descriptor inherited by another program would keep it
    // held after this process ends.
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return ProfileLock(-1);
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Non-blocking, so that the deadline can be enforced. The lock is tried before the clock
        // is read, so zero patience still gets one attempt.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return ProfileLock(fd);
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kLockPoll);
    }
    ::close(fd);
    return ProfileLock(-1);
}

ProfileLock::~ProfileLock() {
    if (handle_ != -1) {
        ::close(static_cast<int>(handle_));
    }
}

} // namespace quillmere::update
