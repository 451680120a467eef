/*
 * Compares is_white_space with a written-out set over the whole Unicode range, then checks
 * trimming and the search for white space inside a text. The table's cases go through
 * trim_white_space first, and contains_white_space sees its result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "text/unicode.h"

namespace quillmere {
namespace {

TEST(WhiteSpace, IsExactlyTheUnicodeWhiteSpaceSet) {
    // The list holds 5 + 11 + 9 = 25 code points.
    std::vector<char32_t> expected;
    for (char32_t c = 0x09; c <= 0x0D; ++c) {
        expected.push_back(c);
    }
    for (char32_t c = 0x2000; c <= 0x200A; ++c) {
        expected.push_back(c);
    }
    for (char32_t c : {0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
        expected.push_back(c);
    }
    std::size_t found = 0;
    // Going through every value, surrogates too, catches an extra character as well as a lacking
    // one.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const bool listed = std::find(expected.begin(), expected.end(), c) != expected.end();
        EXPECT_EQ(text::is_white_space(c), listed) << std::hex << static_cast<unsigned>(c);
        found += text::is_white_space(c) ? 1 : 0;
    }
    // Once each code point agrees with the list, a difference here means that the list names one
    // twice.
    EXPECT_EQ(found, expected.size());
}

struct TrimCase {
    std::string name;
    // Lets googletest print the case by name instead of dumping its fields.
    friend std::ostream& operator<<(std::ostream& os, const TrimCase& c) { return os << c.name; }
    std::string input;
    std::string trimmed;
    bool inner_space;
};

class TrimWhiteSpace : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimWhiteSpace, TrimsBothEndsAndFindsInnerSpace) {
    const TrimCase& c = GetParam();
    EXPECT_EQ(text::trim_white_space(c.input), c.trimmed);
    EXPECT_EQ(text::contains_white_space(text::trim_white_space(c.input)), c.inner_space);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimWhiteSpace,
    ::testing::Values(
        TrimCase{"empty", "", "", false}, TrimCase{"only_spaces", "   ", "", false},
        TrimCase{"ascii_ends", " \t a \r\n", "a", false},
        TrimCase{"ideographic_and_nbsp", "\u3000\u00A0http://h:1\u2029", "http://h:1", false},
        TrimCase{"inner_ideographic", "a\u3000b", "a\u3000b", true},
        TrimCase{"inner_next_line", " a\u0085b ", "a\u0085b", true},
        TrimCase{"zero_width_space_is_not_white", "\u200Ba\u200B", "\u200Ba\u200B", false},
        TrimCase{"invalid_byte_kept", "\xFF ", "\xFF", false}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace quillmere
