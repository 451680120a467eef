/*
 * Checks that decode_text finds the encoding of a file, gives its text as UTF-8 with LF line ends,
 * and reports the form needed to write it back. One table of fixture files serves both directions:
 * DecodeFile reads each file, and EncodeFile turns the expected text back into the same bytes.
 * Further tables hold the files that are refused, with their reasons, and the rule that decides
 * between CRLF and LF.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "textfile/decode.h"
#include "textfile/encode.h"

namespace quillmere::textfile {
// Stays outside the unnamed namespace because googletest finds it by argument-dependent lookup,
// which would not look in there.
void PrintTo(const TextForm& form, std::ostream* os) {
    *os << form.converter << (form.byte_order_mark ? " with mark" : "")
        << (form.crlf ? " CRLF" : " LF");
}

namespace {

using quillmere::testing::fixture_bytes;

struct FileCase {
    std::string label;
    std::string file;
    std::string text_of; // the UTF-8 fixture holding the expected text
    std::string suffix;  // what follows that text
    // The name reported for the encoding, which can be broader than the form's converter: UTF-16
    // stands for both UTF-16LE and UTF-16BE.
    std::string encoding;
    TextForm form;
    friend std::ostream& operator<<(std::ostream& os, const FileCase& c) { return os << c.label; }
};

// Each form lists the converter, whether there is a byte-order mark, and whether lines end in
// CRLF. Several files hold the same chapter, so one UTF-8 fixture is the expected text of them
// all. A new entry must hold in both directions: its form has to reproduce the file exactly, mark
// and line ends included.
const std::vector<FileCase> kFiles{
    FileCase{"utf8_crlf", "utf8_crlf.txt", "simplified.utf8", "", "UTF-8", {"UTF-8", false, true}},
    FileCase{"utf8_bom_crlf",
             "utf8_bom_crlf.txt",
             "simplified.utf8",
             "",
             "UTF-8",
             {"UTF-8", true, true}},
    FileCase{"utf16le_bom",
             "utf16le_bom.txt",
             "simplified.utf8",
             "",
             "UTF-16",
             {"UTF-16LE", true, false}},
    FileCase{"utf16be_bom",
             "utf16be_bom.txt",
             "simplified.utf8",
             "",
             "UTF-16",
             {"UTF-16BE", true, false}},
    // Every byte string is Latin-1 too, and these bytes also read as Big5 without a fault.
    FileCase{"gbk_also_latin1_and_big5",
             "gbk.txt",
             "simplified.utf8",
             "",
             "GB18030",
             {"GB18030", false, false}},
    FileCase{"gb18030_four_byte_ext_b",
             "gb18030_ext_b.txt",
             "simplified.utf8",
             "𠀀𪚥\n",
             "GB18030",
             {"GB18030", false, false}},
    FileCase{"big5", "big5.txt", "traditional.utf8", "", "Big5", {"Big5", false, false}},
    FileCase{"utf16le_without_bom",
             "utf16le_no_bom.txt",
             "simplified.utf8",
             "",
             "UTF-16",
             {"UTF-16LE", false, false}},
};

class DecodeFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(DecodeFile, ReadsTheChapterInItsEncodingWithLfLineEnds) {
    const auto& c = GetParam();
    const auto decoded = decode_text(fixture_bytes(c.file));
    ASSERT_TRUE(decoded) << decoded.error();
    // The fixture has neither mark nor CRLF, so this also shows that both were taken out of the
    // text.
    EXPECT_EQ(decoded->text, fixture_bytes(c.text_of) + c.suffix);
    EXPECT_EQ(decoded->encoding, c.encoding);
    EXPECT_EQ(decoded->form, c.form);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeFile, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return info.param.label; });

// The other editor's file comes back byte for byte when its text is written in the form read.
class EncodeFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(EncodeFile, WritingTheTextInTheFormReadGivesTheFileAgain) {
    const auto& c = GetParam();
    // The text goes in with LF line ends and no mark; the form alone has to bring them back.
    const auto written = encode_text(fixture_bytes(c.text_of) + c.suffix, c.form);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, fixture_bytes(c.file));
}

INSTANTIATE_TEST_SUITE_P(Table, EncodeFile, ::testing::ValuesIn(kFiles),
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
    // If the bytes are decoded after all, the failure shows which encoding took them.
    ASSERT_FALSE(decoded) << decoded->encoding;
    EXPECT_EQ(decoded.error(), GetParam().reason);
}

const std::string kBinary = "这不是文本文件（含有二进制内容）";
const std::string kUnknown = "无法识别文件的编码（支持 UTF-8、UTF-16、GB18030/GBK 和 Big5）";
// U+FFFD is well-formed UTF-8, but it marks a place where a character was already lost, so such a
// file is refused with a reason of its own.
const std::string kReplacement = "文件中有已损坏的字符（�），无法完整读入";

// Texts with NULs carry their length, such as 9 + 1 + 9 = 19 bytes for two words of three
// characters around one NUL. A mark does not excuse what follows it: after the UTF-8 mark comes a
// character cut short, and after the UTF-16 mark a lone surrogate, and both files end as unknown
// encodings. Control characters make a file binary even where its UTF-8 is sound.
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
    // A lone CR ends a line, and CR LF ends one line, not two. The CR that follows the pair
    // therefore adds an empty line, which gives \n\n before 三.
    const auto old_mac = decode_text("一\r二\r\n\r三\n");
    ASSERT_TRUE(old_mac);
    EXPECT_EQ(old_mac->text, "一\n二\n\n三\n");
}

struct LineEndCase {
    std::string label;
    std::string bytes;
    bool crlf;
};

class DecodeLineEnds : public ::testing::TestWithParam<LineEndCase> {};

// CRLF needs more than half of the line ends. Two out of three is enough, one out of two is not,
// and a lone CR counts on the other side: one CRLF against two CRs gives LF. A text without line
// ends also counts as LF.
TEST_P(DecodeLineEnds, TellCrlfWhenMostLinesEndSo) {
    const auto decoded = decode_text(GetParam().bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->form.crlf, GetParam().crlf);
    // Whichever form is reported, no CR may stay in the text.
    EXPECT_EQ(decoded->text.find('\r'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeLineEnds,
                         ::testing::Values(LineEndCase{"all_crlf", "一\r\n二\r\n", true},
                                           LineEndCase{"mostly_crlf", "一\r\n二\r\n三\n四", true},
                                           LineEndCase{"as_many_lf", "一\r\n二\n", false},
                                           LineEndCase{"lone_cr_counts_against", "一\r\n二\r三\r",
                                                       false},
                                           LineEndCase{"cr_lf_split_by_text", "一\r二\n", false},
                                           LineEndCase{"one_line", "一", false}),
                         [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere::textfile
