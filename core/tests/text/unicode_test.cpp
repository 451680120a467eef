/*
 * Checks trimming, the blank test and character counting on UTF-8 text, malformed bytes included.
 * One table feeds trim_white_space and is_blank together, the other count_utf8_chars. Trimming
 * leaves broken bytes where they are, while counting refuses the whole text because of them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/unicode.h"

namespace quillmere::text {
namespace {

struct TrimCase {
    std::string label;
    std::string input;
    std::string trimmed;
};

class WhiteSpaceTrimming : public ::testing::TestWithParam<TrimCase> {};

TEST_P(WhiteSpaceTrimming, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    const auto& c = GetParam();
    EXPECT_EQ(trim_white_space(c.input), c.trimmed);
    // A text is blank exactly when trimming leaves nothing, so the expected value follows from the
    // trimmed text and needs no column of its own.
    EXPECT_EQ(is_blank(c.input), c.trimmed.empty());
}

// Malformed bytes are not white space, so they shield the spaces inside them: \xff x \x80 stays
// whole. In the last case the two bytes before the final space begin a three-byte sequence that
// never ends; the space goes and the two bytes stay.
INSTANTIATE_TEST_SUITE_P(
    Table, WhiteSpaceTrimming,
    ::testing::Values(
        TrimCase{"empty", "", ""}, TrimCase{"ascii_controls", "\t\n\v\f\r x \r\n", "x"},
        TrimCase{"ideographic_space", "\u3000标题\u3000", "标题"},
        TrimCase{"next_line_and_no_break", "\u0085\u00a0x\u00a0\u0085", "x"},
        TrimCase{"ogham_and_en_quad_to_hair", "\u1680\u2000\u200ax\u2005\u200a", "x"},
        TrimCase{"line_and_paragraph_separators", "\u2028x\u2029", "x"},
        TrimCase{"narrow_and_math_spaces", "\u202fx\u205f", "x"},
        TrimCase{"inner_space_kept", "  a  b  ", "a  b"},
        TrimCase{"only_white_space", " \u3000\t\u2003", ""},
        // Not White_Space: zero-width space, byte-order mark, Mongolian vowel separator.
        TrimCase{"zero_width_space_kept", "\u200bx\u200b", "\u200bx\u200b"},
        TrimCase{"byte_order_mark_kept", "\ufeffx", "\ufeffx"},
        TrimCase{"mongolian_separator_kept", "\u180ex", "\u180ex"},
        TrimCase{"malformed_bytes_kept", "\xff x \x80", "\xff x \x80"},
        TrimCase{"space_after_truncated_sequence", "x\xe3\x80 ", "x\xe3\x80"}),
    [](const auto& info) { return info.param.label; });

struct CountCase {
    std::string label;
    std::string bytes;
    // nullopt means malformed text, which differs from the 0 of an empty one.
    std::optional<std::size_t> chars;
};

class Utf8Counting : public ::testing::TestWithParam<CountCase> {};

TEST_P(Utf8Counting, CountsScalarValuesOfWellFormedTextOnly) {
    EXPECT_EQ(count_utf8_chars(GetParam().bytes), GetParam().chars);
}

// The mixed case counts 第, 1, 章, ：, Ω, the line feed and the emoji: 7, whatever their byte
// lengths. The edges of the three-byte range include both neighbours of the surrogate gap, U+D7FF
// and U+E000. Among the refused, \xed\xa0\x80 would be the surrogate U+D800 and \xf4\x90\x80\x80
// would be U+110000, one past the last code point. The long ASCII runs, of 37, 8 and 16 letters,
// check that the count and the search for errors carry on correctly after plain text.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Counting,
    ::testing::Values(CountCase{"empty", "", 0},
                      CountCase{"ascii_long_run", std::string(37, 'a'), 37},
                      CountCase{"three_chinese", "超分辨", 3}, CountCase{"mixed", "第1章：Ω\n😀", 7},
                      CountCase{"astral_is_one", "\U0001F600\U00010000\U0010FFFF", 3},
                      CountCase{"edges_of_three_byte_range", "\u0800\ud7ff\ue000\uffff", 4},
                      CountCase{"two_byte_smallest", "\u0080", 1},
                      CountCase{"ascii_then_chinese_after_eight", "abcdefgh中", 9},
                      CountCase{"overlong_two_byte", "\xc0\x80", std::nullopt},
                      CountCase{"overlong_three_byte", "\xe0\x80\xaf", std::nullopt},
                      CountCase{"overlong_four_byte", "\xf0\x8f\xbf\xbf", std::nullopt},
                      CountCase{"surrogate", "\xed\xa0\x80", std::nullopt},
                      CountCase{"above_maximum", "\xf4\x90\x80\x80", std::nullopt},
                      CountCase{"lead_f5", "\xf5\x80\x80\x80", std::nullopt},
                      CountCase{"lone_continuation", "ab\x80", std::nullopt},
                      CountCase{"truncated_at_end", "中\xe4\xb8", std::nullopt},
                      CountCase{"bad_continuation_in_common_range", "\xe4\x41\x41", std::nullopt},
                      CountCase{"latin1_byte", "caf\xe9", std::nullopt},
                      CountCase{"invalid_after_long_ascii", std::string(16, 'a') + "\xff",
                                std::nullopt}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere::text
