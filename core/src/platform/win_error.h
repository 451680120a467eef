#pragma once
// The system's own description of a Windows error code, as UTF-8. Windows only.
#include <string>
#include <system_error>

namespace quillmere::platform {

// FormatMessageW in the user's language, without the trailing line break; the code in decimal
// when the system has no text for it.
std::string windows_error_text(unsigned long code);

// GetLastError() as an error code of the system category.
std::error_code last_windows_error();

} // namespace quillmere::platform
