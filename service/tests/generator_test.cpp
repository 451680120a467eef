/*
 * Tests the text side of the service by direct calls, without a process or HTTP. read_skeleton
 * sorts the lines into titles, anchors and slots, write_chapter copies or fills them within a
 * token budget, and split_deltas cuts the result into pieces for streaming. The chapter tests use
 * read_skeleton and count_tokens as the measure for what write_chapter returns, so a change to
 * either shows up there too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "generator.h"
#include "skeleton.h"
#include "tokenizer.h"
#include "utf8.h"

namespace quillmere::service {
namespace {

const std::string p1 = "\u3000\u3000雨下了一整夜，他坐在窗前，看着街上的灯一盏一盏熄灭。\n"
                       "\u3000\u3000她推门进来，把伞靠在墙角，说：“明天还要早起。”\n";
const std::string p2 = "\u3000\u3000天亮的时候，雨停了。他收拾好行李，走到门口又回头看了一眼。\n"
                       "\u3000\u3000街角的面包店已经开门，空气里都是麦香。\n";

struct KindCase {
    const char* name;
    std::string line;
    std::optional<LineKind> kind; // nothing: the line does not count
};

class SkeletonKind : public ::testing::TestWithParam<KindCase> {};

// Each case is a single line, so the result has one entry, or none for a line that does not count.
TEST_P(SkeletonKind, ReadsTheLine) {
    const auto lines = read_skeleton(GetParam().line);
    if (!GetParam().kind) {
        EXPECT_TRUE(lines.empty());
        return;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, *GetParam().kind);
}

// A label is recognised without a colon or with either width of it, and with blanks behind it.
// Indentation in front turns the same word into an anchor, while an indented title stays a title.
INSTANTIATE_TEST_SUITE_P(
    Skeleton, SkeletonKind,
    ::testing::Values(KindCase{"EmptySlot", "\u3000\u3000【】", LineKind::slot},
                      KindCase{"SlotWithText", "【旁白】他走了", LineKind::slot},
                      KindCase{"Title", "# 第三章", LineKind::title},
                      KindCase{"IndentedTitle", "  #第三章", LineKind::title},
                      KindCase{"Anchor", "\u3000\u3000他推开门。", LineKind::anchor},
                      KindCase{"IndentedLabelIsAnAnchor", "  骨架", LineKind::anchor},
                      KindCase{"Label", "骨架", std::nullopt},
                      KindCase{"LabelWithFullWidthColon", "骨架：\u3000", std::nullopt},
                      KindCase{"LabelWithColon", "骨架:", std::nullopt},
                      KindCase{"Blank", "\u3000 \t", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Skeleton, KeepsLinesWholeWithoutTheirCarriageReturn) {
    // Of the four lines, the label and the blank one are dropped. The carriage return goes, but
    // the blank after the full stop belongs to the text and stays.
    const auto lines = read_skeleton("骨架：\r\n\u3000\u3000甲。 \r\n\r\n\u3000【】\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "\u3000\u3000甲。 ");
    EXPECT_EQ(lines[1].text, "\u3000【】");
}

TEST(WriteChapter, CopiesAnchorsAndWritesOneLinePerSlot) {
    const std::string skel =
        "# 第三章 晴\n\n\u3000\u3000他推开门。\n\u3000\u3000【】\n    【】\n【】\n"
        "\u3000\u3000她站在窗前。\n\u3000\u3000【】";
    const Chapter chapter = write_chapter(p1, p2, skel, 8192);
    const auto lines = read_skeleton(skel);
    std::vector<std::string> out;
    // Splits at newlines and keeps empty pieces, so a missing line would shift the comparison
    // below. For the last piece end is npos, and substr clamps the oversized length to the end of
    // the text.
    for (std::size_t start = 0;;) {
        const std::size_t end = chapter.text.find('\n', start);
        out.push_back(chapter.text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    ASSERT_EQ(out.size(), lines.size());
    EXPECT_EQ(chapter.slots, 4u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != LineKind::slot) {
            EXPECT_EQ(out[i], lines[i].text) << "line " << i;
            continue;
        }
        // A slot keeps its own indentation, and one without any gets two full-width spaces.
        const std::string indent(leading_indent(lines[i].text));
        const std::string expected_indent = indent.empty() ? "\u3000\u3000" : indent;
        EXPECT_TRUE(out[i].starts_with(expected_indent)) << "line " << i << ": " << out[i];
        const std::string_view written = std::string_view(out[i]).substr(expected_indent.size());
        EXPECT_FALSE(trim(written).empty()) << "line " << i;
        EXPECT_EQ(out[i].find("\u3010"), std::string::npos) << "line " << i;
        EXPECT_EQ(out[i].find("\u3011"), std::string::npos) << "line " << i;
    }
    EXPECT_FALSE(chapter.truncated);
    EXPECT_EQ(chapter.completion_tokens, count_tokens(chapter.text));
}

// With both previous chapters blank, the skeleton's own anchor is enough to write from. Two bare
// slots leave nothing to learn from, and each then becomes an indented ellipsis instead of an
// empty line.
TEST(WriteChapter, LearnsFromTheSkeletonWhenThePreviousChaptersAreEmpty) {
    const Chapter chapter = write_chapter("", " \n ", "他推开门，外面下着雨。\n【】", 8192);
    ASSERT_EQ(chapter.slots, 1u);
    const std::string written = chapter.text.substr(chapter.text.find('\n') + 1);
    EXPECT_NE(trim(written), "");
    EXPECT_EQ(chapter.text.find("\u2026\u2026"), std::string::npos);
    EXPECT_EQ(write_chapter("", "", "【】\n【】", 8192).text,
              "\u3000\u3000\u2026\u2026\n\u3000\u3000\u2026\u2026");
}

TEST(WriteChapter, StopsAtTheBudgetsLastToken) {
    std::string skel = "# 第九章";
    for (int i = 0; i < 40; ++i) {
        skel += "\n\u3000\u3000【】";
    }
    // The budget is far beyond what 40 slots need, so this is the uncut chapter. The check after
    // it makes sure that a budget of 50 really cuts.
    const Chapter whole = write_chapter(p1, p2, skel, 1000000);
    ASSERT_GT(whole.completion_tokens, 50u);
    const Chapter cut = write_chapter(p1, p2, skel, 50);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.completion_tokens, 50u);
    EXPECT_EQ(count_tokens(cut.text), 50u);
    // A smaller budget must not change what is written, only where it ends.
    EXPECT_TRUE(whole.text.starts_with(cut.text));
    // The boundary case: a budget equal to the length is enough and must not be reported as
    // truncated.
    const Chapter exact = write_chapter(p1, p2, skel, whole.completion_tokens);
    EXPECT_FALSE(exact.truncated);
    EXPECT_EQ(exact.text, whole.text);
}

// The text has 11 characters, the emoji and the newline counting as one each, so pieces of at most
// 3 come to 3, 3, 3 and 2.
TEST(SplitDeltas, CutsBetweenCharactersOnly) {
    const std::string text = "ab🙂中文\n测试xyz";
    const auto deltas = split_deltas(text, 3);
    std::string joined;
    for (const std::string_view delta : deltas) {
        EXPECT_LE(count_chars(delta), 3u);
        EXPECT_FALSE(delta.empty());
        for (std::size_t pos = 0; pos < delta.size(); pos += decode_at(delta, pos).len) {
            // A cut inside a character would leave broken bytes at the edge of a piece, which
            // decode to the replacement character.
            EXPECT_NE(decode_at(delta, pos).cp, U'\uFFFD') << "split inside a character";
        }
        joined += delta;
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(deltas.size(), 4u);
}

} // namespace
} // namespace quillmere::service
