/*
 * Turns Windows error codes into text for people and into std::error_code for callers.
 */
#include "platform/win_error.h"

#include <windows.h>

#include "text/wide.h"

namespace quillmere::platform {

std::string windows_error_text(unsigned long code) {
    std::string text = text::system_message(code);
    // With no system text, code 5 would read "Windows error 5".
    return text.empty() ? "Windows error " + std::to_string(code) : text;
}

// Call this straight after the failing call, since another API call in between may overwrite the
// thread's last error.
std::error_code last_windows_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

} // namespace quillmere::platform
