/*
 * Checks the bytes encode_text makes of a UTF-8 text for a given converter, mark and line end. One
 * table holds both the results and the refusals, as nullopt stands for a text or form that cannot
 * be written.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "textfile/encode.h"

namespace quillmere::textfile {
namespace {

struct EncodeCase {
    std::string label;
    std::string text;
    TextForm form;
    std::optional<std::string> bytes; // nullopt: the form cannot hold the text
    friend std::ostream& operator<<(std::ostream& os, const EncodeCase& c) { return os << c.label; }
};

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, WritesTheTextInTheFormOrSaysItCannot) {
    // Comparing the optional as a whole keeps a refusal apart from an empty result.
    EXPECT_EQ(encode_text(GetParam().text, GetParam().form), GetParam().bytes);
}

// A CR LF already in the text stays one pair and does not become CR CR LF. An empty text with a
// mark still gives the mark. Where Big5 lacks even one character the whole text is refused, so
// nothing is lost or replaced unnoticed; asking Big5 for a mark is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Table, Encode,
    ::testing::Values(
        EncodeCase{"crlf_added_once", "\n一\n二\r\n", {"UTF-8", false, true}, "\r\n一\r\n二\r\n"},
        EncodeCase{"lf_left_alone", "一\n二\n", {"UTF-8", false, false}, "一\n二\n"},
        EncodeCase{"utf8_mark", "一", {"UTF-8", true, false}, "\xEF\xBB\xBF一"},
        EncodeCase{"utf16le_mark_alone", "", {"UTF-16LE", true, false}, "\xFF\xFE"},
        EncodeCase{"utf16be_crlf", "a\n", {"UTF-16BE", false, true}, std::string("\0a\0\r\0\n", 6)},
        EncodeCase{"gb18030_own_mark", "你", {"GB18030", true, false}, "\x84\x31\x95\x33\xC4\xE3"},
        EncodeCase{"gb18030_four_bytes", "𠀀", {"GB18030", false, false}, "\x95\x32\x82\x36"},
        EncodeCase{
            "big5_traditional", "雨夜裡", {"Big5", false, false}, "\xAB\x42\xA9\x5D\xB8\xCC"},
        EncodeCase{"big5_lacks_simplified", "雨夜里这", {"Big5", false, false}, std::nullopt},
        EncodeCase{"big5_has_no_mark", "雨", {"Big5", true, false}, std::nullopt},
        EncodeCase{
            "big5_has_no_zero_width_space", "雨\u200B夜", {"Big5", false, false}, std::nullopt},
        EncodeCase{"not_utf8", "\xC3\x28", {"GB18030", false, false}, std::nullopt},
        EncodeCase{"unknown_converter", "雨", {"EBCDIC-XYZ", false, false}, std::nullopt}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere::textfile
