#pragma once
// UTF-8 text helpers shared by the subsystems: the Unicode White_Space set (U+3000 included), the
// one white space of every trimming and blank check, and counting characters while validating.
#include <cstddef>
#include <optional>
#include <string>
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

// The length of the longest prefix made of well-formed sequences: where the first byte that does
// not begin a complete well-formed sequence stands (a sequence cut off by the end included), or
// the size. Runs of ASCII go eight bytes at a time, so the repairs and checks of long texts take
// a run at a time instead of a byte.
std::size_t well_formed_prefix(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) {
    return well_formed_prefix(bytes) == bytes.size();
}

// The first `limit` code points of a valid UTF-8 text, followed by "…" when there were more: how
// an error text quotes what it was given.
std::string cut_code_points(std::string_view text, std::size_t limit);

// Checks a text handed over in pieces: a sequence split between two pieces is completed by the
// next one.
class Utf8Checker {
public:
    // False once the bytes so far cannot be well-formed.
    bool feed(std::string_view bytes);
    // Whether the whole text was well-formed (nothing left incomplete at its end).
    bool finish() const { return ok_ && held_.empty(); }

private:
    std::string held_;
    bool ok_ = true;
};

} // namespace quillmere::text
