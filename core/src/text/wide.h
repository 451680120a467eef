#pragma once
// UTF-8 and the UTF-16 of the Windows API, for texts that are not paths (paths convert through
// std::filesystem::path). Windows only.
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::text {

// Ill-formed UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);

// Ill-formed UTF-16 (a lone surrogate) becomes U+FFFD.
std::string to_utf8(std::wstring_view wide);

// nullopt when the UTF-16 is ill-formed, as a file name may be on Windows.
std::optional<std::string> to_utf8_strict(std::wstring_view wide);

// The system's description of a Windows error code (FormatMessageW in the user's language)
// without the trailing line break; empty when the system has none.
std::string system_message(unsigned long code);

} // namespace quillmere::text
