/*
 * Owners that close a POSIX descriptor or directory stream when they go out of scope, and small
 * helpers for the errors of system calls. Moving empties the source, so one holder closes each
 * resource. A caller that must see the result of close takes the descriptor out with release() and
 * closes it itself.
 */
#pragma once
// Move-only holders for POSIX file descriptors and directory streams.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quillmere::files {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes what is held, then takes fd, which must not be the descriptor already held: that one
    // would be closed and its number kept.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    // -1 marks an empty holder, since 0 is a valid descriptor.
    int fd_ = -1;
};

class UniqueDir {
public:
    UniqueDir() = default;
    explicit UniqueDir(DIR* dir) : dir_(dir) {}
    UniqueDir(UniqueDir&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
    UniqueDir& operator=(UniqueDir&& other) noexcept {
        // Without this test a self-move would close the stream and then keep the dead pointer.
        if (this != &other) {
            if (dir_ != nullptr) {
                ::closedir(dir_);
            }
            dir_ = std::exchange(other.dir_, nullptr);
        }
        return *this;
    }
    UniqueDir(const UniqueDir&) = delete;
    UniqueDir& operator=(const UniqueDir&) = delete;
    ~UniqueDir() {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }

    DIR* get() const { return dir_; }
    explicit operator bool() const { return dir_ != nullptr; }

private:
    DIR* dir_ = nullptr;
};

// Call it straight after the failed call: any later one, even a close by a holder's destructor,
// may change errno.
inline std::error_code last_error() {
    return {errno, std::system_category()};
}

// A NUL byte would silently cut the path short in every system call.
inline bool has_nul(const std::filesystem::path& path) {
    return path.native().find('\0') != std::string::npos;
}

inline std::error_code invalid_path() {
    return std::make_error_code(std::errc::invalid_argument);
}

// Writes all the bytes, going on after a signal or a partial write.
std::error_code write_all(int fd, std::string_view bytes);

} // namespace quillmere::files
