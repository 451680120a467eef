#pragma once
// Small UTF-8 helpers shared by the tokenizer, the skeleton reader and the generator, over the
// core's text helpers.
#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace quillmere::service {

// One decoded character: its code point and how many bytes it took. A byte that does not start
// a valid sequence decodes as U+FFFD with length 1, so a scan always advances.
struct Decoded {
    char32_t cp = 0;
    std::size_t len = 1;
};

Decoded decode_at(std::string_view text, std::size_t pos);
using text::append_utf8;
std::size_t count_chars(std::string_view text);

// White space as the page counts it: ASCII white space, no-break and zero-width no-break space,
// the Unicode space separators (the ideographic space among them) and the line terminators.
// Unlike the backend's (text/unicode.h) it holds U+FEFF and not U+0085: the service answers in
// the page's terms (see docs/architecture.md).
bool is_space(char32_t cp);

std::string_view trim(std::string_view text);

} // namespace quillmere::service
