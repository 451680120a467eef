#pragma once
// Move-only holders for Windows file and search handles, and what the Windows listing shares
// with the Windows file layer. Windows only.
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "files/files.h"

namespace quillmere::files {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.handle_, INVALID_HANDLE_VALUE));
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        handle_ = handle;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class UniqueFind {
public:
    explicit UniqueFind(HANDLE handle) : handle_(handle) {}
    UniqueFind(const UniqueFind&) = delete;
    UniqueFind& operator=(const UniqueFind&) = delete;
    ~UniqueFind() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            FindClose(handle_);
        }
    }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Readers share the file fully, so that a save may replace a result while it is being read.
inline UniqueHandle open_for_reading(const wchar_t* path) {
    return UniqueHandle(CreateFileW(path, GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Reads the whole of an open file on disk into out (replacing its content) within the limit
// of its kind; devices and pipes are refused, as they could block the reader.
std::error_code read_capped(HANDLE file, ReadAs kind, std::string& out);

// Clears up after saves of this program that were killed (their process is gone) in the
// folder: their temporary files are removed, and a file they moved aside goes back when the file
// it belongs to is still the old one, and is removed otherwise. Anything else, and what cannot be
// removed, stays.
void remove_stale_temporaries(const std::filesystem::path& folder);

} // namespace quillmere::files
