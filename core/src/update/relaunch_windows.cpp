#include <thread>

#include <windows.h>

#include "update/relaunch.h"

namespace quillmere::update {
namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(50);

// One argument quoted the way CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// The library's texts are UTF-8; a path made from a narrow string would read the ANSI code page.
std::wstring wide(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments) {
    std::wstring command = quoted(program.wstring());
    for (const std::string& a : arguments) {
        command += L" " + quoted(wide(a));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // No handle is inherited, so the new client holds nothing of this one's.
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process)) {
        return std::unexpected("无法启动客户端（" + utf8(program) + "）：Windows error " +
                               std::to_string(::GetLastError()));
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

ProfileLock ProfileLock::take(const std::filesystem::path& lock_file,
                              std::chrono::milliseconds patience) {
    // Opened without sharing: a second opener fails until the holder's handle is closed, which
    // the system does when the holder ends.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        HANDLE file = ::CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return ProfileLock(reinterpret_cast<std::intptr_t>(file));
        }
        if (::GetLastError() != ERROR_SHARING_VIOLATION ||
            std::chrono::steady_clock::now() >= deadline) {
            return ProfileLock(-1);
        }
        std::this_thread::sleep_for(kLockPoll);
    }
}

ProfileLock::~ProfileLock() {
    if (handle_ != -1) {
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

} // namespace quillmere::update
