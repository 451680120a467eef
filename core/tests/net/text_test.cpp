/*
 * Checks the conversion of raw bytes into valid UTF-8, together with helpers that shorten text,
 * find a charset and change case. Most checks are tables: a row's input goes through one function
 * and the result must equal the row's expected string. The stream decoder is driven call by call
 * instead, because it holds an unfinished character between feed calls and gives up what is left
 * in finish, so the order of calls matters. Ill-formed input is expected to become U+FFFD rather
 * than to vanish.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "net/text.h"
#include "text/utf8.h"

namespace quillmere {
namespace {

const std::string kFffd(text::kReplacementCharacter);

struct RepairCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const RepairCase& c) { return os << c.name; }
    std::string bytes;
    std::string text;
};

class RepairUtf8 : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairUtf8, ReplacesEachMaximalIllFormedPartOnce) {
    EXPECT_EQ(repair_utf8(GetParam().bytes), GetParam().text);
}

// E4 B8 is a good start of a three-byte character, so the two bytes together give one replacement.
// C0 can't start a character and A0 can't follow ED, so in those rows the bytes are replaced one
// by one: ED A0 80 gives three. Literals such as "a\x80" "b" are split because the hex escape
// would otherwise take the b as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairUtf8,
    ::testing::Values(RepairCase{"valid_mixed", "a中🙂é", "a中🙂é"},
                      RepairCase{"lone_continuation",
                                 "a\x80"
                                 "b",
                                 "a" + kFffd + "b"},
                      RepairCase{"overlong_slash", "\xC0\xAF", kFffd + kFffd},
                      RepairCase{"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
                      RepairCase{"above_max", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
                      RepairCase{"truncated_then_ascii",
                                 "\xE4\xB8"
                                 "a",
                                 kFffd + "a"},
                      RepairCase{"truncated_at_end", "a\xF0\x9F\x99", "a" + kFffd},
                      RepairCase{"invalid_lead", "\xFE\xFF", kFffd + kFffd}),
    [](const auto& info) { return info.param.name; });

TEST(Utf8StreamDecoder, EverySplitOfAPieceKeepsTheText) {
    const std::string text = "序章：中文🙂é end";
    // The bound is inclusive, so the first and last rounds feed one empty piece, and the cuts
    // between them also fall inside multi-byte characters. Each round makes its own decoder so
    // that no held bytes carry over.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        Utf8StreamDecoder decoder;
        std::string joined = decoder.feed(text.substr(0, cut));
        joined += decoder.feed(text.substr(cut));
        joined += decoder.finish();
        EXPECT_EQ(joined, text) << "cut at byte " << cut;
    }
}

TEST(Utf8StreamDecoder, OneByteAtATimeKeepsTheText) {
    const std::string text = "一🙂二";
    Utf8StreamDecoder decoder;
    std::string joined;
    for (char byte : text) {
        const std::string piece = decoder.feed(std::string(1, byte));
        // While the four-byte emoji is incomplete, the decoder may not hand out part of it, since
        // repair_utf8 would change such a piece.
        EXPECT_EQ(repair_utf8(piece), piece) << "every piece is valid text on its own";
        joined += piece;
    }
    joined += decoder.finish();
    EXPECT_EQ(joined, text);
}

TEST(Utf8StreamDecoder, BrokenBytesStillBecomeReplacementCharacters) {
    Utf8StreamDecoder decoder;
    EXPECT_EQ(decoder.feed("a\xE4"), "a");
    // The E4 held from the first call needs a continuation byte; b is none, so the replacement
    // comes out ahead of b. FF can't start a character and is replaced at once, without waiting
    // for more input.
    EXPECT_EQ(decoder.feed("b\xFF"), kFffd + "b" + kFffd);
    EXPECT_EQ(decoder.feed("\xF0\x9F"), "");
    // F0 9F could still have been completed, so it came out as nothing until now; finish turns the
    // two bytes into one replacement. It also empties the decoder, so a second call adds nothing.
    EXPECT_EQ(decoder.finish(), kFffd);
    EXPECT_EQ(decoder.finish(), "");
}

struct CutCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const CutCase& c) { return os << c.name; }
    std::string text;
    std::string expected;
};

class CutCodePoints : public ::testing::TestWithParam<CutCase> {};

// The limit counts code points and the ellipsis comes on top of it: 401 characters give 400 plus
// the mark, while exactly 400 come back unchanged.
TEST_P(CutCodePoints, KeepsTheFirstFourHundredCharacters) {
    EXPECT_EQ(cut_code_points(GetParam().text, 400), GetParam().expected);
}

std::string repeat(const std::string& unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += unit;
    }
    return out;
}

// In UTF-8 字 takes three bytes and 🙂 four, so a count of bytes would cut these rows too early, as
// would a count of UTF-16 units for the emoji.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutCodePoints,
    ::testing::Values(CutCase{"empty", "", ""},
                      CutCase{"exactly_400", repeat("字", 400), repeat("字", 400)},
                      CutCase{"401_chinese", repeat("字", 401), repeat("字", 400) + "…"},
                      CutCase{"1000_ascii", repeat("x", 1000), repeat("x", 400) + "…"},
                      CutCase{"astral_counts_once", repeat("🙂", 401),
                              repeat("🙂", 400) + "…"}),
    [](const auto& info) { return info.param.name; });

struct CharsetCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const CharsetCase& c) { return os << c.name; }
    std::string content_type;
    std::string charset;
};

class CharsetOf : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetOf, ReadsTheParameter) {
    EXPECT_EQ(charset_of(GetParam().content_type), GetParam().charset);
}

// The parameter's name is matched in any case but as a whole, so xcharset gives "". The value
// keeps its case, GBK staying GBK, and loses its quotes and trailing space.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharsetOf,
    ::testing::Values(CharsetCase{"none", "application/json", ""},
                      CharsetCase{"plain", "text/plain; charset=GBK", "GBK"},
                      CharsetCase{"upper_name_no_space", "text/plain;CHARSET=utf-8", "utf-8"},
                      CharsetCase{"quoted", "text/html; charset=\"Shift_JIS\"", "Shift_JIS"},
                      CharsetCase{"after_other", "text/plain; format=flowed; charset=big5 ",
                                  "big5"},
                      CharsetCase{"not_a_charset", "text/plain; xcharset=gbk", ""}),
    [](const auto& info) { return info.param.name; });

struct DecodeCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const DecodeCase& c) { return os << c.name; }
    std::string content_type;
    std::string bytes;
    std::string text;
};

class DecodeBody : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBody, ConvertsByTheNamedCharset) {
    EXPECT_EQ(decode_body(GetParam().bytes, GetParam().content_type), GetParam().text);
}

// With no charset, or an unknown one, the bytes are read as UTF-8 and repaired: in the last row é
// stays and the lone C3 becomes U+FFFD. A GBK lead byte with nothing after it is replaced as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBody,
    ::testing::Values(
        DecodeCase{"no_charset_is_utf8", "text/plain", "中文\xFF", "中文" + kFffd},
        DecodeCase{"gbk", "text/plain; charset=gbk", "\xD6\xD0\xCE\xC4", "中文"},
        DecodeCase{"gb18030_astral", "text/plain; charset=GB18030", "\x90\x30\x81\x30",
                   "\U00010000"},
        DecodeCase{"big5", "text/plain; charset=Big5", "\xA4\xA4\xA4\xE5", "中文"},
        DecodeCase{"shift_jis", "text/plain; charset=Shift_JIS", "\x82\xA0", "あ"},
        DecodeCase{"latin1", "text/plain; charset=ISO-8859-1", "caf\xE9", "café"},
        DecodeCase{"windows_1252_euro", "text/plain; charset=windows-1252", "\x80", "€"},
        DecodeCase{"utf16le", "text/plain; charset=UTF-16LE", std::string("\x2D\x4E\x87\x65", 4),
                   "中文"},
        DecodeCase{"gbk_broken_pair", "text/plain; charset=gbk", "a\xD6", "a" + kFffd},
        DecodeCase{"unknown_charset_falls_back", "text/plain; charset=x-no-such", "é\xC3",
                   "é" + kFffd}),
    [](const auto& info) { return info.param.name; });

struct UpperCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const UpperCase& c) { return os << c.name; }
    std::string input;
    std::string upper;
};

class ToUpper : public ::testing::TestWithParam<UpperCase> {};

TEST_P(ToUpper, UsesFullUnicodeCaseMapping) {
    EXPECT_EQ(to_upper(GetParam().input), GetParam().upper);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToUpper,
                         ::testing::Values(UpperCase{"ascii", "Get", "GET"},
                                           UpperCase{"long_s", "po\u017Ft", "POST"},
                                           UpperCase{"sharp_s_expands", "\u00DF", "SS"},
                                           UpperCase{"dotless_i", "l\u0131nk", "LINK"},
                                           UpperCase{"chinese_unchanged", "取", "取"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace quillmere
