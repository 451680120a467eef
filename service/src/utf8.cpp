/*
 * Wraps the core's text helpers for the service; decode_at() is the step by which count_chars()
 * walks a text.
 */
#include "utf8.h"

#include "text/page_text.h"

namespace quillmere::service {

Decoded decode_at(std::string_view text, std::size_t pos) {
    std::size_t next = pos;
    // The helper moves next past the character, so the distance from pos is its length in bytes.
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
    return text::is_page_white_space(cp);
}

std::string_view trim(std::string_view text) {
    return text::trim_page_white_space(text);
}

} // namespace quillmere::service
