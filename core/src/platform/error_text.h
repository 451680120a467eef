#pragma once
// The system's description of an error as UTF-8, for the error texts of the commands. On
// Windows std::error_code::message() gives the system's text in the ANSI code page (GBK on a
// Chinese system), which is not UTF-8; each platform has its own implementation file.
#include <string>
#include <system_error>

namespace quillmere::platform {

std::string error_text(const std::error_code& ec);

} // namespace quillmere::platform
