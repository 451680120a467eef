/*
 * Pins down which lines of a page count as chapter titles and what name is taken from them. A
 * table runs single lines through title_name, and separate tests cover the length cap of
 * is_title_line and how first_counted_line passes over blank lines.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/page_text.h"

namespace quillmere {
namespace {

struct TitleCase {
    std::string label;
    std::string line;
    std::optional<std::string> name; // nullopt: not a title, or nothing left of it
};

class ChapterTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ChapterTitle, FollowsThePagesTitleRule) {
    const auto& c = GetParam();
    EXPECT_EQ(text::title_name(c.line), c.name) << c.line;
}

// Page white space is its own set: a byte-order mark is dropped from the front, while U+0085 stays
// and spoils the title. That is the reverse of what trim_white_space does with the two. A hash
// prefix makes a title of plain prose, but hashes alone leave no name.
INSTANTIATE_TEST_SUITE_P(
    Table, ChapterTitle,
    ::testing::Values(TitleCase{"chinese_numerals", "第三章 雨夜", "第三章 雨夜"},
                      TitleCase{"ascii_number_spaced", "  第 12 回 夜", "第 12 回 夜"},
                      TitleCase{"volume", "第二十卷", "第二十卷"},
                      TitleCase{"full_width_digits", "第１２章", std::nullopt},
                      TitleCase{"no_numeral", "第章", std::nullopt},
                      TitleCase{"latin_any_case", "chapter 7 The Well", "chapter 7 The Well"},
                      TitleCase{"latin_needs_space", "Chapter7", std::nullopt},
                      TitleCase{"hash_prefix_dropped", "\u3000## Chapter 3", "Chapter 3"},
                      TitleCase{"hash_prose", "# 雨夜", "雨夜"},
                      TitleCase{"only_hashes", "###", std::nullopt},
                      TitleCase{"bom_is_page_space", "\xEF\xBB\xBF第一章", "第一章"},
                      TitleCase{"next_line_is_not_page_space", "\xC2\x85第一章", std::nullopt},
                      TitleCase{"prose", "他推开门。", std::nullopt}),
    [](const auto& info) { return info.param.label; });

TEST(ChapterTitle, IsCappedAtFortyUtf16Units) {
    // Three characters and 37 more make exactly 40 units, the longest title; the extra one below
    // makes 41.
    std::string forty = "第一章";
    std::string forty_one = "第一章";
    for (int i = 0; i < 37; ++i) {
        forty += "字";
        forty_one += "字";
    }
    forty_one += "字";
    EXPECT_TRUE(text::is_title_line(forty));
    EXPECT_FALSE(text::is_title_line(forty_one));
    // A character beyond the BMP counts as two units.
    std::string astral = "第一章";
    for (int i = 0; i < 18; ++i) {
        astral += "\xF0\x9F\x98\x80";
    }
    // 39 units fit, and one more pair makes 41.
    EXPECT_TRUE(text::is_title_line(astral)); // 3 + 36 units
    EXPECT_FALSE(text::is_title_line(astral + "\xF0\x9F\x98\x80"));
}

TEST(FirstCountedLine, SkipsBlankLinesOfPageWhiteSpace) {
    // The line comes back untrimmed, with its tab.
    EXPECT_EQ(text::first_counted_line("\n \u3000\n\t第一章\nb"), "\t第一章");
    EXPECT_EQ(text::first_counted_line(" \n\n"), "");
}

} // namespace
} // namespace quillmere
