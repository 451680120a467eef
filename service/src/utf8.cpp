#include "utf8.h"

namespace quillmere::service {

Decoded decode_at(std::string_view text, std::size_t pos) {
    std::size_t next = pos;
    const char32_t cp = text::next_code_point(text, next);
    return {cp, next - pos};
}

std::size_t count_chars(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += decode_at(text, pos).len) {
        ++n;
    }
    return n;
}

bool is_space(char32_t cp) {
    switch (cp) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case U'\u00A0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000':
    case U'\uFEFF':
        return true;
    default:
        return cp >= U'\u2000' && cp <= U'\u200A';
    }
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded d = decode_at(text, begin);
        if (!is_space(d.cp)) {
            break;
        }
        begin += d.len;
    }
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        const Decoded d = decode_at(text, pos);
        pos += d.len;
        if (!is_space(d.cp)) {
            end = pos;
        }
    }
    return text.substr(begin, end - begin);
}

} // namespace quillmere::service
