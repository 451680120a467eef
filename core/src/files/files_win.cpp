#include <windows.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "files/files.h"
#include "files/read_to_end.h"
#include "files/win_handle.h"
#include "platform/win_error.h"
#include "text/unicode.h"

namespace quillmere::files {
namespace {

namespace fs = std::filesystem;
using platform::last_windows_error;

bool has_nul(const fs::path& path) {
    return path.native().find(L'\0') != std::wstring::npos;
}

std::error_code invalid_path() {
    return std::make_error_code(std::errc::invalid_argument);
}

std::error_code windows_error(DWORD code) {
    return {static_cast<int>(code), std::system_category()};
}

std::error_code write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            return last_windows_error();
        }
        bytes.remove_prefix(written);
    }
    return {};
}

// A short name that cannot be mistaken for a result (it does not end in ".txt") and that no
// other writer picks at the same time: process id, a counter and random bits.
std::wstring temporary_name() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    return L".quillmere-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter) + L"-" + std::to_wstring(random() & 0xFFFFFFFFu) + L".tmp";
}

// Another program that holds the old file open (the listing, a virus scanner, the search
// indexer) keeps it from being replaced for that moment, so a refused replacement is tried again
// for about a second. Write-through: the rename is on the disk when the call returns.
bool replace_with(const fs::path& temporary, const fs::path& target) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(temporary.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 20) {
            SetLastError(error);
            return false;
        }
        Sleep(50);
    }
}

} // namespace

std::error_code read_whole_file(HANDLE file, std::string& out) {
    out.clear();
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return windows_error(ERROR_INVALID_FUNCTION);
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        return last_windows_error();
    }
    return read_to_end(
        out, static_cast<std::size_t>(size.QuadPart),
        [file](char* buffer, std::size_t room) -> std::expected<std::size_t, std::error_code> {
            DWORD got = 0;
            const auto want = static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30));
            if (!ReadFile(file, buffer, want, &got, nullptr)) {
                return std::unexpected(last_windows_error());
            }
            return got;
        });
}

std::error_code make_directories(const fs::path& folder) {
    if (has_nul(folder)) {
        return invalid_path();
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    return ec;
}

std::error_code write_file_atomically(const fs::path& target, std::string_view bytes) {
    if (has_nul(target)) {
        return invalid_path();
    }
    const fs::path folder = target.parent_path();
    fs::path temporary;
    UniqueHandle file;
    do {
        temporary = folder / temporary_name();
        file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    } while (!file && GetLastError() == ERROR_FILE_EXISTS);
    if (!file) {
        return last_windows_error();
    }
    std::error_code ec = write_all(file.get(), bytes);
    if (!ec && !FlushFileBuffers(file.get())) {
        ec = last_windows_error();
    }
    if (!ec && !CloseHandle(file.release())) {
        ec = last_windows_error();
    }
    if (!ec && !replace_with(temporary, target)) {
        ec = last_windows_error();
    }
    if (ec) {
        file.reset();
        DeleteFileW(temporary.c_str());
    }
    return ec;
}

std::error_code write_file_in_place(const fs::path& file, std::string_view bytes) {
    if (has_nul(file)) {
        return invalid_path();
    }
    // OPEN_ALWAYS and an explicit truncation keep an existing file's attributes and security,
    // which CREATE_ALWAYS would replace (and refuses outright for a hidden file).
    UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        return last_windows_error();
    }
    if (!SetEndOfFile(handle.get())) {
        return last_windows_error();
    }
    if (auto ec = write_all(handle.get(), bytes)) {
        return ec;
    }
    if (!CloseHandle(handle.release())) {
        return last_windows_error();
    }
    return {};
}

std::expected<std::string, std::error_code> read_text_file(const fs::path& file) {
    if (has_nul(file)) {
        return std::unexpected(invalid_path());
    }
    UniqueHandle handle = open_for_reading(file.c_str());
    if (!handle) {
        return std::unexpected(last_windows_error());
    }
    std::string text;
    if (auto ec = read_whole_file(handle.get(), text)) {
        return std::unexpected(ec);
    }
    if (!text::is_valid_utf8(text)) {
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return text;
}

} // namespace quillmere::files
