/*
 * Checks search_folder on small result trees written into a temporary folder. The fixture writes
 * texts and metadata documents, collects the hits the callback gets, in their order, and keeps the
 * counts of the run in last. The tables vary one thing at a time: how a long line is cut around
 * its match, where the read blocks end, where bytes that are not UTF-8 stand, and where in a line
 * the query is. The remaining tests cover which files are looked through, the limits, cancelling,
 * and files that cannot be read.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "results/search.h"
#include "test_support.h"

namespace quillmere::results {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::TempDir;
using quillmere::testing::write_bytes;

class SearchFolder : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path root = tmp.path() / "results";
    // Atomic, so that a callback can set it while a search on several threads polls it.
    std::atomic<bool> cancelled{false};
    std::function<bool()> is_cancelled = [this] { return cancelled.load(); };

    void put(const std::string& relative, std::string_view bytes) {
        const fs::path file = root / relative;
        fs::create_directories(file.parent_path());
        write_bytes(file, bytes);
    }

    // Writes a metadata document whose params hold p1, an empty p2 and skel. The values go through
    // the JSON writer, so a quotation mark or a newline in them is escaped in the file.
    void put_meta(const std::string& relative, const std::string& p1, const std::string& skel) {
        put(relative, nlohmann::json{{"schema", "quillmere.result/1"},
                                     {"params", {{"p1", p1}, {"p2", ""}, {"skel", skel}}}}
                          .dump(2));
    }

    // Runs a search that is expected to succeed. A failure is recorded without ending the test,
    // and last then keeps the counts of the search before; a test of an error calls search_folder
    // itself.
    std::vector<ResultHits> search(std::string_view query, const SearchLimits& limits = {}) {
        std::vector<ResultHits> found;
        auto counts = search_folder(
            root, query, [&](const ResultHits& hits) { found.push_back(hits); }, is_cancelled,
            limits);
        EXPECT_TRUE(counts.has_value());
        if (counts) {
            last = *counts;
        }
        return found;
    }

    SearchCounts last;
};

TEST_F(SearchFolder, MissingFolderFindsNothing) {
    EXPECT_TRUE(search("雨").empty());
    EXPECT_EQ(last.scanned, 0u);
}

// Hits come by day and then by name, latest first. A result is found by its text or by an input in
// the metadata document beside it, and a hit's field says which.
TEST_F(SearchFolder, FindsLinesOfTextAndInputsNewestFirst) {
    put("2026-03-06/quillmerev4-090000.txt", "第一行\n雨下了一夜");
    put("2026-03-07/quillmerev4-080000.txt", "没有");
    put_meta("2026-03-07/quillmerev4-080000.meta.json", "前章\n\n他在雨里走", "　　【】");
    put("2026-03-07/quillmerev4-100000.txt", "雨");
    put("2026-03-07/notes.md", "雨");
    put("notes/quillmerev4-100000.txt", "雨");

    const auto found = search("雨");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "quillmerev4-100000.txt");
    EXPECT_EQ(found[1].name, "quillmerev4-080000.txt");
    EXPECT_EQ(found[2].day, "2026-03-06");
    ASSERT_EQ(found[1].lines.size(), 1u);
    EXPECT_EQ(found[1].lines[0].field, "p1");
    EXPECT_EQ(found[1].lines[0].line, 2u); // the blank line counts
    EXPECT_EQ(found[1].lines[0].text, "他在雨里走");
    // Two characters stand before the match, so it starts at 2.
    EXPECT_EQ(found[1].lines[0].start, 2u);
    EXPECT_EQ(found[1].lines[0].length, 1u);
    // Lines count from zero, so the second line is 1.
    EXPECT_EQ(found[2].lines[0].line, 1u);
    // The three .txt files in day folders; the .md file and the folder that is no day are not
    // counted.
    EXPECT_EQ(last.scanned, 3u);
    EXPECT_EQ(last.results, 3u);
    EXPECT_FALSE(last.truncated);
}

// start and length refer to shown, the cut line, and count its leading ellipsis.
struct LineCase {
    const char* name;
    std::string text;
    std::string query;
    std::string shown;
    std::uint64_t start;
    std::uint64_t length;
};

class SearchLineCases : public SearchFolder, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SearchLineCases, MarksTheMatchInUtf16Units) {
    const LineCase& c = GetParam();
    put("2026-03-07/a.txt", c.text);
    SearchLimits limits;
    // Four characters are kept on either side of the match, and an ellipsis stands for what was
    // cut.
    limits.context_chars = 4;
    const auto found = search(c.query, limits);
    ASSERT_EQ(found.size(), 1u);
    const SearchLine& line = found[0].lines.at(0);
    EXPECT_EQ(line.text, c.shown);
    EXPECT_EQ(line.start, c.start);
    EXPECT_EQ(line.length, c.length);
}

// In the first case the four characters before RAIN are "aid ", so with the ellipsis the match
// starts at 1 + 4 = 5; the full stop after it fits and no ellipsis follows. The emoji lies outside
// the basic plane and takes two UTF-16 units, which puts the match after it at 2.
INSTANTIATE_TEST_SUITE_P(
    Lines, SearchLineCases,
    ::testing::Values(LineCase{"AsciiCaseIgnored", "He said RAIN.", "rain", "…aid RAIN.", 5, 4},
                      LineCase{"AstralCharacterCountsTwice", "😀雨", "雨", "😀雨", 2, 1},
                      LineCase{"LongLineCutAroundTheMatch", "一二三四五六七雨八九十甲乙丙丁", "雨",
                               "…四五六七雨八九十甲…", 5, 1},
                      LineCase{"MatchAtTheLineStart", "雨一二三四五六七八", "雨", "雨一二三四…", 0,
                               1}),
    [](const auto& info) { return std::string(info.param.name); });

// A text is looked through a block at a time; wherever the blocks end, the search must give
// what it gives for the text in one piece.
struct BlockCase {
    const char* name;
    std::string text;
    std::string query;
    // Enough for the matching lines of the other texts; LimitOfLines sets 3 so that the cut itself
    // is compared across block sizes.
    std::size_t lines_per_result = 20;
};

class SearchAcrossBlocks : public SearchFolder, public ::testing::WithParamInterface<BlockCase> {
protected:
    // Puts the hits into one string, a line for each, as in "text 0 雨 0+1" for field, line, text,
    // start and length. One comparison then covers all of these, and a failure prints both sides
    // readably.
    static std::string shown(const std::vector<ResultHits>& found) {
        std::string out;
        for (const ResultHits& hits : found) {
            for (const SearchLine& line : hits.lines) {
                out += line.field + " " + std::to_string(line.line) + " " + line.text + " " +
                       std::to_string(line.start) + "+" + std::to_string(line.length) + "\n";
            }
        }
        return out;
    }
};

TEST_P(SearchAcrossBlocks, FindsTheSameLinesForEveryBlockSize) {
    const BlockCase& c = GetParam();
    put("2026-03-07/a.txt", c.text);
    // The same text goes in as p1, so a hit in the inputs has the text's line breaks and long
    // lines too.
    put_meta("2026-03-07/a.meta.json", c.text, "");
    SearchLimits limits;
    limits.context_chars = 3;
    limits.lines_per_result = c.lines_per_result;
    // One byte more than the text, so the reference run has it in a single block.
    limits.block_bytes = c.text.size() + 1;
    const std::string whole = shown(search(c.query, limits));
    // Without this, a search that finds nothing at any size would pass.
    ASSERT_FALSE(whole.empty());
    // From 1 byte up, so that blocks end inside characters (雨 takes three bytes, the emoji four),
    // inside the twelve bytes of the longest query, and between a match and the context shown with
    // it.
    for (std::size_t block = 1; block <= 40; ++block) {
        limits.block_bytes = block;
        EXPECT_EQ(shown(search(c.query, limits)), whole) << "blocks of " << block << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SearchAcrossBlocks,
    ::testing::Values(
        BlockCase{"ShortLines", "雨\n无\n\n下雨了\n雨雨\n末雨", "雨"},
        BlockCase{"LongLineMatchedOnce", "一二三四五六七八九十雨甲乙丙丁戊己庚辛壬癸雨子丑寅卯辰巳",
                  "雨"},
        BlockCase{"MatchesAfterLongLines",
                  "一二三四五六七八九十甲乙丙丁戊己庚辛壬癸\n子丑寅卯辰巳午未申酉戌亥雨\n雨\n"
                  "天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏雨",
                  "雨"},
        BlockCase{"AsciiFoldedAcrossBlocks",
                  "the Rain in Spain\nno\nabcdefghijklmnopqrstuvwxyz RAIN abc\nrain", "rain"},
        BlockCase{"AstralCharacters", "😀😀😀😀雨😀😀😀\n😀雨\n雨😀", "雨"},
        BlockCase{"ManyBytesQuery", "前后左右上下东西南北中心东西南北\n东西南北", "东西南北"},
        BlockCase{"LimitOfLines", "雨\n雨\n雨\n雨\n雨\n雨", "雨", 3},
        BlockCase{"NoNewlineAtTheEndAfterAMatch", "一二三四五六七八九十甲乙丙丁雨", "雨"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchFolder, TextThatIsNotUtf8GivesNoHitsWhereverTheFaultIs) {
    // The byte \xFF occurs nowhere in UTF-8. It stands at offset 103, after the 3 bytes of the
    // match and 100 of padding, many blocks of 16 past the hit.
    put("2026-03-07/a.txt", "雨" + std::string(100, 'x') + "\xFF");
    // The first two of the three bytes of 雨, so this text ends in the middle of a character.
    put("2026-03-07/b.txt", "雨" + std::string(100, 'x') + "\xE9\x9B");
    SearchLimits limits;
    limits.block_bytes = 16;
    // The limit is reached at the hit on the first line; the rest of the text must still be
    // checked before the hit may be reported.
    limits.lines_per_result = 1;
    EXPECT_TRUE(search("雨", limits).empty());
    // A text dropped for its encoding still counts as scanned.
    EXPECT_EQ(last.scanned, 2u);
}

// A text that is not UTF-8 gives no hits, also from its inputs, wherever the fault stands
// from the hits and however the text is read in blocks.
struct Utf8Case {
    const char* name;
    std::string text;
    std::string p1; // the first input in the metadata document
    // With 1, the limit can be reached before the fault is read.
    std::size_t lines_per_result;
    bool found;
};

class SearchUtf8Cases : public SearchFolder, public ::testing::WithParamInterface<Utf8Case> {};

TEST_P(SearchUtf8Cases, TextThatIsNotUtf8GivesNoHits) {
    const Utf8Case& c = GetParam();
    put("2026-03-07/a.txt", c.text);
    put_meta("2026-03-07/a.meta.json", c.p1, "");
    // Blocks of 7 and 16 bytes part the hit from the fault; 4096 takes each text of the table
    // whole.
    for (const std::size_t block : {std::size_t{7}, std::size_t{16}, std::size_t{4096}}) {
        SearchLimits limits;
        limits.block_bytes = block;
        limits.lines_per_result = c.lines_per_result;
        EXPECT_EQ(search("雨", limits).size(), c.found ? 1u : 0u) << "blocks of " << block;
        EXPECT_EQ(last.scanned, 1u);
    }
}

// Longer than the two small block sizes, so what stands on its two sides falls into different
// blocks.
const std::string kPad(40, 'x');

// One fault anywhere in the text drops the whole result, including hits that come from well-formed
// inputs. The last two rows are the counterpart: multibyte characters that are well formed, split
// by the small blocks, must not be taken for a fault.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchUtf8Cases,
    ::testing::Values(
        Utf8Case{"FaultBeforeTheHit", "\xFF" + kPad + "雨", "", 20, false},
        Utf8Case{"FaultAfterTheHit", "雨" + kPad + "\xFF", "", 20, false},
        Utf8Case{"FaultAfterTheLimitOfLines", "雨\n雨\n" + kPad + "\xC0\xAF", "", 1, false},
        Utf8Case{"CutCharacterAtTheEnd", "雨" + kPad + "\xE9\x9B", "", 20, false},
        Utf8Case{"HitsOnlyInTheInputs", kPad + "\xFF" + kPad, "雨", 20, false},
        Utf8Case{"WellFormedHitAfterTheFirstBlock", kPad + "无" + kPad + "雨", "", 20, true},
        Utf8Case{"WellFormedHitsOnlyInTheInputs", kPad + "无" + kPad, "雨", 20, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The query is found at every place of a line, in either case of its letters, beside bytes
// that hold some of its own in the same places without matching.
struct FindCase {
    const char* name;
    std::string query;
    std::string decoy; // comes before the match and must not be taken for it
    // Length of the decoy in UTF-16 units, not bytes: 雨上下雨雨 is 15 bytes but 5 units.
    std::uint64_t decoy_units;
    std::string written; // the match as the text has it
};

class SearchFindCases : public SearchFolder, public ::testing::WithParamInterface<FindCase> {};

TEST_P(SearchFindCases, FindsTheFirstMatchWhereverItStands) {
    const FindCase& c = GetParam();
    SearchLimits limits;
    // Wider than the lines built here, so none is cut and start is the place in the line itself.
    limits.context_chars = 1000;
    // Moves the match along one byte at a time, so that it is met at 40 different offsets. Each
    // round overwrites the same file.
    for (std::size_t at = 0; at < 40; ++at) {
        // The match is written twice and the first must be reported: with 3 letters of padding and
        // "rai ran RAI" before it, RAIN starts at 3 + 11 = 14.
        put("2026-03-07/a.txt", std::string(at, 'x') + c.decoy + c.written + c.written + "yyyy");
        const auto found = search(c.query, limits);
        ASSERT_EQ(found.size(), 1u) << "at " << at;
        ASSERT_EQ(found[0].lines.size(), 1u);
        EXPECT_EQ(found[0].lines[0].start, at + c.decoy_units) << "at " << at;
    }
    // The near misses by themselves, with no match after them, must give nothing.
    put("2026-03-07/a.txt", std::string(50, 'x') + c.decoy + "yyyy");
    EXPECT_TRUE(search(c.query, limits).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchFindCases,
    ::testing::Values(FindCase{"AsciiPhraseInOtherCase", "CHAPTER 12 —9999",
                               "Chapter 12 —999 chapter 12 —9998", 32, "cHaPtEr 12 —9999"},
                      FindCase{"LettersOnly", "rain", "rai ran RAI", 11, "RAIN"},
                      FindCase{"OneLetter", "q", "pr", 2, "Q"},
                      FindCase{"OneByte", "7", "", 0, "7"},
                      FindCase{"ChineseWords", "雨下", "雨上下雨雨", 5, "雨下"},
                      FindCase{"Punctuation", "\"走\"", "\"走 走\"", 5, "\"走\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The results folder may hold folders of the program's own beside the days (a hidden trash,
// say); the search looks only into day folders, and into nothing inside them but results.
TEST_F(SearchFolder, LooksIntoNoHiddenOrOtherFolder) {
    put(".trash/2026-03-07/quillmerev4-090000.txt", "雨");
    put(".trash/quillmerev4-090000.txt", "雨");
    // A day's name after a dot is not a day.
    put(".2026-03-07/quillmerev4-090000.txt", "雨");
    put("2026-03-07/.trash/quillmerev4-090000.txt", "雨");
    put("2026-03-07/.hidden/2026-03-07/quillmerev4-090000.txt", "雨");
    put("2026-03-07/quillmerev4-100000.txt", "雨");

    const auto found = search("雨");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].day, "2026-03-07");
    EXPECT_EQ(found[0].name, "quillmerev4-100000.txt");
    // The count shows that the others were not looked through, rather than searched without a hit.
    EXPECT_EQ(last.scanned, 1u);
}

TEST_F(SearchFolder, QueryWithAQuotationMarkIsFoundInTheInputs) {
    put("2026-03-07/a.txt", "无");
    // In the file the marks are written as \" and the raw bytes do not hold the query; it is found
    // because the search looks at the decoded value.
    put_meta("2026-03-07/a.meta.json", "他说\"走\"", "");
    const auto found = search("\"走\"");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].lines[0].field, "p1");
}

TEST_F(SearchFolder, UnreadableOrForeignMetadataLeavesTheTextHits) {
    put("2026-03-07/a.txt", "雨");
    // Holds the query but does not parse, so its bytes must not give a hit.
    put("2026-03-07/a.meta.json", "{ not json 雨");
    put("2026-03-07/b.txt", "雨");
    // Valid JSON, but params is a string where an object is expected.
    put("2026-03-07/b.meta.json", R"({"params": "雨"})");
    const auto found = search("雨");
    ASSERT_EQ(found.size(), 2u);
    // One line for each result, the one from its text.
    EXPECT_EQ(found[0].lines.size(), 1u);
    EXPECT_EQ(found[1].lines.size(), 1u);
}

TEST_F(SearchFolder, LimitsCutInTheListingsOrder) {
    for (int i = 0; i < 30; ++i) {
        put("2026-03-07/r" + std::to_string(100 + i) + ".txt", "雨\n雨\n雨");
    }
    SearchLimits limits;
    limits.lines_per_result = 2;
    // Two of the three matching lines are kept for each result, so four results give 8 lines and
    // the fifth has room for one: 8 + 1 = 9.
    limits.total_lines = 9;
    // With several threads results may be finished out of order; the hits must still come as the
    // listing has them, r129 down to r125.
    limits.threads = 4;
    const auto found = search("雨", limits);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0].name, "r129.txt");
    EXPECT_EQ(found[4].name, "r125.txt");
    EXPECT_EQ(found[4].lines.size(), 1u);
    EXPECT_EQ(last.hits, 9u);
    EXPECT_TRUE(last.truncated);
}

TEST_F(SearchFolder, CancelledSearchReportsNothingMore) {
    put("2026-03-07/a.txt", "雨");
    // Set before the search begins, which then succeeds with cancelled in its counts and calls
    // back for nothing.
    cancelled = true;
    EXPECT_TRUE(search("雨").empty());
    EXPECT_TRUE(last.cancelled);
}

TEST_F(SearchFolder, CancelDuringTheSearchStopsIt) {
    for (int i = 0; i < 200; ++i) {
        put("2026-03-07/r" + std::to_string(1000 + i) + ".txt", "雨");
    }
    std::vector<ResultHits> found;
    SearchLimits limits;
    limits.threads = 2;
    auto counts = search_folder(
        root, "雨",
        [&](const ResultHits& hits) {
            found.push_back(hits);
            if (found.size() == 3) {
                // Set from inside the callback for the third result. Results that the other thread
                // has already found must not be reported after it.
                cancelled = true;
            }
        },
        is_cancelled, limits);
    ASSERT_TRUE(counts.has_value());
    EXPECT_TRUE(counts->cancelled);
    EXPECT_EQ(found.size(), 3u);
    // The search stopped early instead of going through the folder in silence.
    EXPECT_LT(counts->scanned, 200u);
}

#ifndef _WIN32
// Reading a result does not follow links, and neither does the search: it looks through what
// the results list shows. (Making a link on Windows takes a privilege a test does not have.)
TEST_F(SearchFolder, LooksThroughNoLinkedDayOrResult) {
    // The targets hold the query, so a link that was followed would show up as a hit.
    put("elsewhere/2026-01-01/quillmerev4-090000.txt", "雨");
    put("elsewhere/text", "雨");
    put_meta("elsewhere/meta", "雨", "【】");
    put("2026-03-07/quillmerev4-100000.txt", "雨");
    fs::create_directory_symlink(root / "elsewhere" / "2026-01-01", root / "2026-01-01");
    fs::create_symlink(root / "elsewhere" / "text", root / "2026-03-07" / "quillmerev4-110000.txt");
    // Takes the place of a real result's metadata document: the result stays in, with the hit from
    // its text alone.
    fs::create_symlink(root / "elsewhere" / "meta",
                       root / "2026-03-07" / "quillmerev4-100000.meta.json");

    const auto found = search("雨");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].day, "2026-03-07");
    EXPECT_EQ(found[0].name, "quillmerev4-100000.txt");
    ASSERT_EQ(found[0].lines.size(), 1u);
    EXPECT_EQ(found[0].lines[0].field, "text");
    // Neither the linked day nor the linked result is counted.
    EXPECT_EQ(last.scanned, 1u);
}
#endif

#ifndef _WIN32
// What the results list would refuse to read gives no hits, and a named pipe does not hang the
// search; the other results are still looked through.
TEST_F(SearchFolder, RefusedFilesGiveNoHitsAndBlockNothing) {
    put("2026-03-07/a.txt", "无");
    // Nothing writes to this pipe, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo((root / "2026-03-07" / "a.meta.json").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((root / "2026-03-07" / "b.txt").c_str(), 0644), 0);
    put("2026-03-07/c.txt", "雨");
    ASSERT_EQ(::mkfifo((root / "2026-03-07" / "c.meta.json").c_str(), 0644), 0);
    put("2026-03-07/d.txt", "");
    // Grown to one byte over 64 MiB without writing the contents; e.meta.json below gets one byte
    // over 4 MiB in the same way.
    fs::resize_file(root / "2026-03-07" / "d.txt", (std::uintmax_t{64} << 20) + 1);
    put("2026-03-07/e.txt", "雨");
    put("2026-03-07/e.meta.json", "");
    fs::resize_file(root / "2026-03-07" / "e.meta.json", (std::uintmax_t{4} << 20) + 1);

    const auto found = search("雨");
    // Metadata that is refused, be it a pipe or too large, costs c.txt and e.txt none of their
    // text hits.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "e.txt");
    EXPECT_EQ(found[1].name, "c.txt");
    EXPECT_EQ(last.scanned, 4u);
}
#endif

TEST_F(SearchFolder, UnlistableFolderIsTheError) {
    // A file where the folder should be is an error, unlike a missing folder, which gives an empty
    // success.
    write_bytes(root, "not a folder");
    auto counts = search_folder(
        root, "雨", [](const ResultHits&) {}, is_cancelled);
    ASSERT_FALSE(counts.has_value());
    EXPECT_EQ(counts.error(), std::errc::not_a_directory);
}

} // namespace
} // namespace quillmere::results
