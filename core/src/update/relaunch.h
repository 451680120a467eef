#pragma once
// What a restart after an update needs from the operating system: starting the new program on
// its own, and a lock through which the old process hands the web profile over to the new one.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::update {

// Starts the program in a session of its own and does not wait for it; it inherits only the
// standard input, output and error.
std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments);

// An exclusive lock on a file, held from before the web profile opens until the process ends
// (the system lets go of it however the process ends). A restarted client waits here until the
// old one is gone, so the two never use the profile at the same time.
class ProfileLock {
public:
    // Waits at most `patience` for the lock. Without it the result is not held(): a client the
    // user started twice still starts, as it always has.
    static ProfileLock take(const std::filesystem::path& lock_file,
                            std::chrono::milliseconds patience);
    ProfileLock(ProfileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    ProfileLock& operator=(ProfileLock&&) = delete;
    ~ProfileLock();

    bool held() const { return handle_ != -1; }
    // Leaves the lock to the system, which lets go of it only when the process has ended, after
    // everything that still tears the profile down on the way out.
    void hold_until_exit() { handle_ = -1; }

private:
    explicit ProfileLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1; // a file descriptor, or a Windows file handle
};

} // namespace quillmere::update
