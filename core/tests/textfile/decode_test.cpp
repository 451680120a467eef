#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "fixture.h"
#include "textfile/decode.h"

namespace quillmere::textfile {
namespace {

using quillmere::testing::fixture_bytes;

struct FileCase {
    std::string label;
    std::string file;
    std::string text_of; // the UTF-8 fixture holding the expected text
    std::string suffix;  // what follows that text
    std::string encoding;
    friend std::ostream& operator<<(std::ostream& os, const FileCase& c) { return os << c.label; }
};

class DecodeFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(DecodeFile, ReadsTheChapterInItsEncodingWithLfLineEnds) {
    const auto& c = GetParam();
    const auto decoded = decode_text(fixture_bytes(c.file));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->text, fixture_bytes(c.text_of) + c.suffix);
    EXPECT_EQ(decoded->encoding, c.encoding);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeFile,
    ::testing::Values(
        FileCase{"utf8_crlf", "utf8_crlf.txt", "simplified.utf8", "", "UTF-8"},
        FileCase{"utf8_bom_crlf", "utf8_bom_crlf.txt", "simplified.utf8", "", "UTF-8"},
        FileCase{"utf16le_bom", "utf16le_bom.txt", "simplified.utf8", "", "UTF-16"},
        FileCase{"utf16be_bom", "utf16be_bom.txt", "simplified.utf8", "", "UTF-16"},
        // Every byte string is Latin-1 too, and these bytes also read as Big5 without a fault.
        FileCase{"gbk_also_latin1_and_big5", "gbk.txt", "simplified.utf8", "", "GB18030"},
        FileCase{"gb18030_four_byte_ext_b", "gb18030_ext_b.txt", "simplified.utf8", "𠀀𪚥\n",
                 "GB18030"},
        FileCase{"big5", "big5.txt", "traditional.utf8", "", "Big5"},
        FileCase{"utf16le_without_bom", "utf16le_no_bom.txt", "simplified.utf8", "", "UTF-16"}),
    [](const auto& info) { return info.param.label; });

// Four bytes that are 你好 in GBK and 斕疑 in Big5: too few for the detector, so the more
// common GB18030 is chosen.
TEST(DecodeAmbiguous, AShortTextBothEncodingsReadIsTakenAsGb18030) {
    const auto decoded = decode_text(fixture_bytes("short_ambiguous.txt"));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->text, "你好");
    EXPECT_EQ(decoded->encoding, "GB18030");
}

struct RefusedCase {
    std::string label;
    std::string bytes;
    std::string reason;
    friend std::ostream& operator<<(std::ostream& os, const RefusedCase& c) {
        return os << c.label;
    }
};

class DecodeRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DecodeRefused, SaysWhyTheFileCannotBeRead) {
    const auto decoded = decode_text(GetParam().bytes);
    ASSERT_FALSE(decoded) << decoded->encoding;
    EXPECT_EQ(decoded.error(), GetParam().reason);
}

const std::string kBinary = "这不是文本文件（含有二进制内容）";
const std::string kUnknown = "无法识别文件的编码（支持 UTF-8、UTF-16、GB18030/GBK 和 Big5）";
const std::string kReplacement = "文件中有已损坏的字符（�），无法完整读入";

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeRefused,
    ::testing::Values(
        RefusedCase{"png_header", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), kBinary},
        RefusedCase{"utf8_with_nul", std::string("第一行\0第二行", 19), kBinary},
        RefusedCase{"utf8_with_controls", "第一行\x01\x02", kBinary},
        RefusedCase{"utf8_with_replacement_character", "第一行\xEF\xBF\xBD", kReplacement},
        RefusedCase{"utf8_bom_then_broken", "\xEF\xBB\xBF\xE7\xAC", kUnknown},
        RefusedCase{"utf16_bom_then_lone_surrogate", std::string("\xFF\xFE\x00\xD8", 4), kUnknown},
        RefusedCase{"no_encoding_reads_it", "\x80\xFF\x80\xFF", kUnknown}),
    [](const auto& info) { return info.param.label; });

TEST(DecodeEdges, AnEmptyFileIsEmptyUtf8AndLoneCarriageReturnsEndLines) {
    const auto empty = decode_text("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");
    EXPECT_EQ(empty->encoding, "UTF-8");
    const auto old_mac = decode_text("一\r二\r\n\r三\n");
    ASSERT_TRUE(old_mac);
    EXPECT_EQ(old_mac->text, "一\n二\n\n三\n");
}

} // namespace
} // namespace quillmere::textfile
