/*
 * Decides whether a line of a chapter text is a title, takes the name out of it and finds the
 * first line that is not blank. White space here is the page's set, not the one unicode.cpp uses.
 * Positions are byte offsets that advance through next_code_point, so no well-formed character is
 * cut in two. title_name leaves the decision to is_title_line and then trims the line again for
 * itself. The returned views point into the caller's text, which must outlive them.
 */
#include "text/page_text.h"

#include <algorithm>

#include "text/ascii.h"
#include "text/utf8.h"

namespace quillmere::text {
namespace {

constexpr std::size_t kMaxTitleUnits = 40;

bool is_heading_numeral(char32_t c) {
    constexpr std::u32string_view kNumerals = U"0123456789零一二三四五六七八九十百千万两";
    return kNumerals.find(c) != std::u32string_view::npos;
}

// Returns the offset of the first character at or after pos that is not white space, or the size.
// The separate `next` keeps pos in front of the character that ended the run. A malformed byte
// reads as U+FFFD and so ends the run too.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_page_white_space(next_code_point(text, next))) {
            break;
        }
        pos = next;
    }
    return pos;
}

bool is_chinese_heading(std::string_view text) {
    constexpr std::string_view kOrdinal = "第";
    if (!text.starts_with(kOrdinal)) {
        return false;
    }
    // White space may stand on both sides of the numerals. In "第十二章" pos starts at 3, the two
    // numerals move it to 9, and the unit is read there.
    std::size_t pos = skip_white_space(text, kOrdinal.size());
    std::size_t numerals = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_heading_numeral(next_code_point(text, next))) {
            break;
        }
        pos = next;
        ++numerals;
    }
    if (numerals == 0) {
        return false;
    }
    pos = skip_white_space(text, pos);
    if (pos >= text.size()) {
        return false;
    }
    const char32_t unit = next_code_point(text, pos);
    return unit == U'章' || unit == U'卷' || unit == U'回';
}

bool is_latin_heading(std::string_view text) {
    constexpr std::string_view kWord = "chapter";
    if (text.size() < kWord.size() || !ascii_iequal(text.substr(0, kWord.size()), kWord)) {
        return false;
    }
    const std::size_t pos = skip_white_space(text, kWord.size());
    // The first comparison demands white space after the word: "Chapter 3" gives pos 8 and passes,
    // "Chapter3" gives 7 and fails.
    return pos > kWord.size() && pos < text.size() && text[pos] >= '0' && text[pos] <= '9';
}

std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        units += next_code_point(text, pos) > 0xFFFF ? 2 : 1;
    }
    return units;
}

} // namespace

bool is_page_white_space(char32_t c) {
    switch (c) {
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
        return c >= U'\u2000' && c <= U'\u200A';
    }
}

std::string_view trim_page_white_space(std::string_view text) {
    const std::size_t begin = skip_white_space(text, 0);
    std::size_t end = begin;
    // Goes forward only: end moves behind each character that is not white space, so inner gaps
    // stay and a trailing run is left out.
    for (std::size_t pos = begin; pos < text.size();) {
        if (!is_page_white_space(next_code_point(text, pos))) {
            end = pos;
        }
    }
    return text.substr(begin, end - begin);
}

bool is_title_line(std::string_view line) {
    const std::string_view trimmed = trim_page_white_space(line);
    if (trimmed.empty()) {
        return false;
    }
    if (trimmed.front() == '#') {
        return true;
    }
    // A UTF-16 unit stands for at most three UTF-8 bytes, so more than 120 bytes cannot fit in 40
    // units and long lines are refused without counting.
    if (trimmed.size() > kMaxTitleUnits * 3 || utf16_units(trimmed) > kMaxTitleUnits) {
        return false;
    }
    return is_chinese_heading(trimmed) || is_latin_heading(trimmed);
}

std::optional<std::string> title_name(std::string_view line) {
    if (!is_title_line(line)) {
        return std::nullopt;
    }
    std::string_view name = trim_page_white_space(line);
    // When the name is nothing but "#", the search gives npos and min turns it into the whole
    // length.
    name.remove_prefix(std::min(name.find_first_not_of('#'), name.size()));
    name = name.substr(skip_white_space(name, 0));
    if (name.empty()) {
        return std::nullopt;
    }
    return std::string(name);
}

std::string_view first_counted_line(std::string_view text) {
    // start may equal the size, which looks at the empty line after a final LF; the next step goes
    // past the size and ends the loop.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        if (!trim_page_white_space(line).empty()) {
            return line;
        }
        start = end + 1;
    }
    return {};
}

} // namespace quillmere::text
