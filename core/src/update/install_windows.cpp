/*
 * Launches a downloaded installer on Windows. staging_folder names the folder for the download,
 * and install_update renames the file found there and starts it as a separate process. Success
 * means that the installer was started, not that it finished.
 */
#include <string>

#include <windows.h>

#include "update/install.h"

namespace quillmere::update {
namespace {

std::string last_error_text() {
    // Read before any other call, because later system calls may overwrite the thread's last
    // error.
    const DWORD code = ::GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // Stays as the result only when the system has no text for the code; otherwise the system's
    // message replaces it, converted from UTF-16 to UTF-8.
    std::string out = "Windows error " + std::to_string(code);
    if (length > 0) {
        const std::u8string message = std::filesystem::path(std::wstring(text, length)).u8string();
        out.assign(message.begin(), message.end());
    }
    ::LocalFree(text);
    // System messages end in a line break, which would split the sentence this text is put into.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

} // namespace

// The installer is downloaded beside the other temporary files of the user.
std::expected<std::filesystem::path, std::string>
staging_folder(const std::filesystem::path& /*executable*/) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        return std::unexpected("无法自动更新：找不到临时文件夹（" + error.message() + "）");
    }
    return folder;
}

// Passive mode: the client's installer shows its progress and asks nothing (/P), and starts the
// client again when it is done (/R).
std::expected<void, std::string> install_update(const std::filesystem::path& downloaded,
                                                const std::filesystem::path& /*executable*/) {
    std::filesystem::path installer = downloaded;
    installer.replace_extension(L".exe");
    std::error_code error;
    std::filesystem::rename(downloaded, installer, error);
    if (error) {
        return std::unexpected("安装更新失败：" + error.message());
    }
    // With no separate program name, Windows takes the program from the command line, so the
    // quotes keep a path with spaces in one piece. CreateProcessW may write to this buffer, hence
    // a mutable string.
    std::wstring command = L"\"" + installer.wstring() + L"\" /P /R";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                          nullptr, nullptr, &startup, &process)) {
        return std::unexpected("安装更新失败：无法启动安装程序（" + last_error_text() + "）");
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

} // namespace quillmere::update
