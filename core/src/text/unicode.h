#pragma once
// UTF-8 text helpers shared by the subsystems: the Unicode White_Space set (U+3000 included), the
// one white space of every trimming and blank check, and counting characters while validating.
#include <cstddef>
#include <optional>
#include <string_view>

namespace quillmere::text {

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// True when any character of the text is Unicode white space.
bool contains_white_space(std::string_view text);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// True when the text has no character other than Unicode white space (also when empty).
bool is_blank(std::string_view text);

// The number of Unicode scalar values of well-formed UTF-8, or nullopt when the bytes are not
// well-formed (overlong forms, surrogates and values above U+10FFFF included).
std::optional<std::size_t> count_utf8_chars(std::string_view bytes);

// Whether b leads a three-byte sequence whose second byte may be any continuation byte: most
// of the Chinese script and its punctuation. The hot loops take these without the decoder.
inline bool is_plain_three_byte_lead(unsigned char b) {
    return b >= 0xE1 && b != 0xED && b <= 0xEF;
}
inline bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t utf8_sequence_length_slow(std::string_view bytes, std::size_t at);

// The length of the well-formed sequence that starts at bytes[at], or 0 when it is malformed.
inline std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
    if (is_plain_three_byte_lead(static_cast<unsigned char>(bytes[at])) && bytes.size() - at >= 3 &&
        is_continuation(bytes[at + 1]) && is_continuation(bytes[at + 2])) {
        return 3;
    }
    return utf8_sequence_length_slow(bytes, at);
}

inline bool is_valid_utf8(std::string_view bytes) {
    return count_utf8_chars(bytes).has_value();
}

} // namespace quillmere::text
