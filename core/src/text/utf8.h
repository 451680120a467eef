#pragma once
// UTF-8 decoding and encoding, one step at a time. Every decoder in the code base is built on
// utf8_step, so that all of them agree on what is well-formed.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::text {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD"; // U+FFFD

struct Utf8Step {
    std::size_t length = 0;  // bytes consumed
    bool complete = false;   // a well-formed character (else: one maximal ill-formed subpart)
    bool truncated = false;  // an incomplete but so far valid sequence ran into the end of input
    char32_t code_point = 0; // valid when complete
};

// One step of decoding at bytes[pos] after the Unicode standard's "maximal subpart" practice:
// no overlong forms, no surrogates, nothing above U+10FFFF.
Utf8Step utf8_step(std::string_view bytes, std::size_t pos);

// Code points of a UTF-8 text; a byte that does not start a well-formed sequence reads as
// U+FFFD and advances by one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the code point's UTF-8 form; the caller passes a Unicode scalar value.
void append_utf8(std::string& out, char32_t cp);

} // namespace quillmere::text
