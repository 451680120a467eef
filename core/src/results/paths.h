#pragma once
// Where results live and how their names are checked: the results-root rule, the day-name rule,
// name cleaning and stems. Paths cross the command boundary as UTF-8 text; inside they are
// std::filesystem paths, converted deliberately so that the same code is right on Windows.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/seams.h"

namespace quillmere::results {

// Whether a path text is absolute by the rule of the platform: on Windows a drive letter, a
// colon and a separator, a UNC path (two separators, server, share) or a verbatim or device
// path; elsewhere a path beginning with "/".
bool is_absolute_path_text(std::string_view text, bool windows);

// The results folder for the root setting: the trimmed setting when it is absolute, the default
// folder when it is blank, otherwise the refusal text. The default folder may be created here.
std::expected<std::filesystem::path, std::string> results_root(std::string_view root,
                                                               const AppPaths& paths);

// Four digits, "-", two digits, "-", two digits; no calendar check.
bool is_day_name(std::string_view day);

// The part after the last slash and then after the last backslash, trimmed; refused with
// "文件名无效" when that is empty, "." or "..".
std::expected<std::string, std::string> clean_result_name(std::string_view name);

// The name without every trailing ".txt".
std::string_view result_stem(std::string_view name);

// The name of a result's document: its stem and ".meta.json".
std::string meta_name(std::string_view name);

// A result's name as given (not trimmed): refused with "非法文件名：" when it is empty, holds a
// separator or "..", and with "只认 .txt：" when it does not end in ".txt".
std::expected<void, std::string> check_result_name(const std::string& name);

// phrase + path + "）：" + the system's description; the phrase ends in "（".
std::string path_failure(std::string_view phrase, const std::filesystem::path& path,
                         const std::error_code& ec);

// "日期目录名无效：…（形如2026-10-28）"
std::string bad_day_error(std::string_view day);

} // namespace quillmere::results
