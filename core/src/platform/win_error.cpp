#include "platform/win_error.h"

#include <windows.h>

#include "text/wide.h"

namespace quillmere::platform {

std::string windows_error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return "Windows error " + std::to_string(code);
    }
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    std::string out = text::to_utf8(text);
    LocalFree(buffer);
    return out;
}

std::error_code last_windows_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

} // namespace quillmere::platform
