#pragma once
// The page's reading of chapter texts, for the backend's answers that speak in the page's terms:
// its white space (which differs from the backend's, see docs/architecture.md) and the title rule
// of its skeleton format.
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::text {

// What the page's JavaScript treats as white space: Unicode's White_Space without U+0085, with
// the zero-width no-break space U+FEFF.
bool is_page_white_space(char32_t c);

std::string_view trim_page_white_space(std::string_view text);

// The title test of a line: after trimming, it begins with "#", or it is at most 40 UTF-16 code
// units long and begins with a chapter heading (第 + numerals + 章/卷/回, or "Chapter" + digits).
bool is_title_line(std::string_view line);

// A title line's name: trimmed, without its leading run of "#" and the white space after it;
// nullopt when the line is not a title or nothing is left of it.
std::optional<std::string> title_name(std::string_view line);

// The first line of the text that is not blank (LF separated), or an empty view.
std::string_view first_counted_line(std::string_view text);

} // namespace quillmere::text
