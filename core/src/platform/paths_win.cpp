/*
 * Finds this user's folders on Windows through the system API, working in wide paths and turning
 * them into UTF-8 only at the end. A part that cannot be found comes out as an empty path and so
 * as an empty string, without stopping the others.
 */
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <string>

#include "platform/system.h"
#include "quillmere/deployment.h"

namespace quillmere {
namespace {

std::string utf8_of(const std::filesystem::path& path) {
    // path.string() would go through the active code page and could lose characters, so the UTF-8
    // form is copied byte by byte from char8_t to char.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// GetModuleFileNameW cuts the path short without saying so, except by filling the buffer.
std::filesystem::path executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        // On success the length leaves out the terminating null and is below the buffer size. A
        // length equal to the size means the path was cut, so the buffer doubles, from 260 to 520
        // and on, and the call is repeated.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path local_app_data() {
    wchar_t* folder = nullptr;
    std::filesystem::path out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder))) {
        out = std::filesystem::path(folder) /
              std::filesystem::path(
                  std::u8string(deployment::identifier.begin(), deployment::identifier.end()));
    }
    // The caller must free the string whether the call succeeded or not; freeing null does
    // nothing.
    CoTaskMemFree(folder);
    return out;
}

std::filesystem::path temp_folder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // When the buffer is too small the return value is the size needed, not a length written, so
    // anything above MAX_PATH must not be used to read the buffer.
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    std::wstring text(buffer, length);
    // GetTempPathW ends the folder with a separator; the others come without one.
    while (text.size() > 3 && text.back() == L'\\') {
        text.pop_back();
    }
    return text;
}

} // namespace

AppPaths system_app_paths() {
    AppPaths paths;
    paths.executable = utf8_of(executable_path());
    if (auto data = local_app_data(); !data.empty()) {
        paths.local_data = utf8_of(data);
    }
    paths.temp = utf8_of(temp_folder());
    return paths;
}

} // namespace quillmere
