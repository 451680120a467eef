#include <thread>

#include <windows.h>

#include "files/files.h"
#include "platform/installer.h"
#include "platform/win_error.h"
#include "text/wide.h"
#include "update/relaunch.h"

namespace quillmere::update {
namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(50);

} // namespace

std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments) {
    const std::string program_text = files::path_to_utf8(program);
    std::string line = platform::quote_windows_argument(program_text);
    for (const std::string& a : arguments) {
        line += " " + platform::quote_windows_argument(a);
    }
    std::wstring command = text::to_wide(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // No handle is inherited, so the new client holds nothing of this one's.
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process)) {
        return std::unexpected("无法启动客户端（" + program_text + "）：" +
                               platform::windows_error_text(::GetLastError()));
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
