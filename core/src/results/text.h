#pragma once
// UTF-8 text helpers shared by the results store and the dialogs: Unicode white space (the
// White_Space property, U+3000 included) and counting characters while validating.
#include <cstddef>
#include <optional>
#include <string_view>

namespace quillmere::text {

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// True when the text has no character other than Unicode white space (also when empty).
bool is_blank(std::string_view text);

// The number of Unicode scalar values of well-formed UTF-8, or nullopt when the bytes are not
// well-formed (overlong forms, surrogates and values above U+10FFFF included).
std::optional<std::size_t> count_utf8_chars(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) {
    return count_utf8_chars(bytes).has_value();
}

} // namespace quillmere::text
