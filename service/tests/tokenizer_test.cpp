/*
 * Checks the tokenizer's counting and cutting. The table pairs texts with expected counts, run
 * through one parameterized test, and a second test cuts a mixed text at each reported token end
 * and counts the prefix again, so counts and ends have to agree.
 */
#include <gtest/gtest.h>

#include <string>

#include "tokenizer.h"

namespace quillmere::service {
namespace {

struct TokenCase {
    const char* name;
    std::string text;
    std::size_t tokens;
};

class TokenCount : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenCount, CountsTheText) {
    EXPECT_EQ(count_tokens(GetParam().text), GetParam().tokens);
}

// In these cases a run of ASCII letters and digits costs one token per started four characters:
// "hello" has five, so 2. A white space run costs one token whatever its length, and "don't" gives
// 3 because the apostrophe splits the run.
INSTANTIATE_TEST_SUITE_P(
    Tokenizer, TokenCount,
    ::testing::Values(TokenCase{"Empty", "", 0}, TokenCase{"Chinese", "你好", 2},
                      TokenCase{"FourLetters", "abcd", 1}, TokenCase{"FiveLetters", "hello", 2},
                      TokenCase{"EightLettersAndDigits", "abc12345", 2},
                      TokenCase{"WordsAndSpace", "a b", 3},
                      TokenCase{"MixedWhiteSpaceRun", "  \n\t ", 1},
                      TokenCase{"IdeographicIndent", "\u3000\u3000他", 2},
                      TokenCase{"FullWidthPunctuation", "，。", 2},
                      TokenCase{"Apostrophe", "don't", 3}, TokenCase{"Emoji", "🙂", 1},
                      TokenCase{"ChineseAroundLatin", "他说OK了", 4},
                      TokenCase{"InvalidByte", std::string("\xFF", 1), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tokenizer, CuttingAtATokenEndKeepsExactlyTheTokensBefore) {
    const std::string text = "第一章 Chapter12\n\u3000\u3000他说：“走吧。”🙂abc";
    const auto ends = token_ends(text);
    // Stops the test here if the last token does not reach the end of the text.
    ASSERT_EQ(ends.back(), text.size());
    for (std::size_t k = 0; k < ends.size(); ++k) {
        EXPECT_EQ(count_tokens(std::string_view(text).substr(0, ends[k])), k + 1) << "cut " << k;
    }
}

} // namespace
} // namespace quillmere::service
