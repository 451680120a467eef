/*
 * Builds small result folders on disk and checks what list_results makes of them: which days and
 * files it shows, in what order, and what it reads from each text and the JSON document beside it.
 * The ListResults fixture holds the root and the helpers that write files and list them; the two
 * table-driven suites derive from it and run one document or text per case. Days and files come
 * back in descending byte order, so files[0] is the highest name, and the expectations are written
 * in that order. The last test goes through the command table instead and compares the exact JSON
 * of listing, reading and saving.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app_paths.h"
#include "bridge/dispatch.h"
#include "results/commands.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::TempDir;
using quillmere::testing::write_bytes;

class ListResults : public ::testing::Test {
protected:
    // The order of these members matters: root and paths are initialised from tmp, so tmp must be
    // declared before them. Nothing here creates root itself; the first put() does, and the
    // missing-folder test relies on it being absent until then.
    TempDir tmp;
    fs::path root = tmp.path() / "results";
    AppPaths paths = quillmere::testing::scratch_app_paths(tmp);

    // Writes root/relative, creating its folders.
    void put(const std::string& relative, std::string_view bytes = "x") {
        // The parent of a bare name such as "loose.txt" is root itself, so put() can place a file
        // directly under the root as well as inside a day folder.
        const fs::path file = root / relative;
        fs::create_directories(file.parent_path());
        write_bytes(file, bytes);
    }

    // A failed listing is recorded as a test failure and then turned into an empty list, so the
    // test carries on. Callers therefore assert the size before they index into the result.
    std::vector<ResultDay> list() {
        auto days = list_results({root.string()}, paths);
        EXPECT_TRUE(days.has_value()) << days.error();
        return days.value_or(std::vector<ResultDay>{});
    }

    // Keeps the order of the listing, so comparing its result checks the sorting as well as the
    // set of names.
    static std::vector<std::string> names(const ResultDay& day) {
        std::vector<std::string> out;
        for (const auto& f : day.files) {
            out.push_back(f.name);
        }
        return out;
    }
};

// A root that does not exist counts as having no results, unlike a root that exists but is not a
// folder, which the next test expects to be an error.
TEST_F(ListResults, MissingFolderIsAnEmptyList) {
    EXPECT_TRUE(list().empty());
    EXPECT_FALSE(fs::exists(root)); // listing only reads
    auto by_default = list_results({""}, paths);
    ASSERT_TRUE(by_default.has_value()) << by_default.error();
    EXPECT_TRUE(by_default->empty());
}

TEST_F(ListResults, RefusedRootAndUnlistableFolderAreErrors) {
    EXPECT_EQ(list_results({"results"}, paths).error(), "成果文件夹必须是绝对路径：results");
    // With a plain file at root, opening it as a folder fails with ENOTDIR. The expected message
    // carries both the path and the system's own text for that error.
    write_bytes(root, "not a folder");
    EXPECT_EQ(list_results({root.string()}, paths).error(),
              "读目录失败（" + root.string() + "）：Not a directory");
}

// Apart from 2026-03-07/a.txt, each entry breaks one rule: it lies outside a day folder, its
// folder is not a zero-padded date, its extension is not exactly ".txt", or it is not a regular
// file. The folders 2026-03-05 and 2026-03-06 have valid names but hold no listable text, so they
// must be missing from the answer rather than appear with empty file lists.
TEST_F(ListResults, KeepsOnlyDayFoldersWithTxtFiles) {
    put("loose.txt");
    put("notes/a.txt");
    put("2026-3-7/a.txt");
    put("2026-03-06/only.meta.json", "{}");
    put("2026-03-05/a.TXT");
    put("2026-03-05/b.txt.bak");
    fs::create_directories(root / "2026-03-05" / "folder.txt");
    put("2026-03-08"); // a file with a day's name
    put("2026-03-07/a.txt");
    put("2026-03-07/\xff.txt"); // name that is not UTF-8
    // Opening a FIFO for reading normally blocks until a writer appears, so a listing that opened
    // this entry like an ordinary file would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((root / "2026-03-07" / "pipe.txt").c_str(), 0644), 0);

    auto days = list();
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].day, "2026-03-07");
    EXPECT_EQ(names(days[0]), std::vector<std::string>{"a.txt"});
}

// Names of equal length with zero-padded digits sort by bytes as they do by number, so 235959
// comes before 000001 in descending order. The é case needs bytes compared as unsigned: 0xc3 is
// 195, above 'x' at 120, but as a signed char it would be negative and sort last.
TEST_F(ListResults, OrdersDaysAndFilesByDescendingBytes) {
    put("2026-03-06/quillmerev4-120000.txt");
    put("2026-03-07/quillmerev4-000001.txt");
    put("2026-03-07/quillmerev4-235959.txt");
    put("2026-03-07/x.txt");
    put("2026-03-07/x.txt.txt");    // x.txt is its prefix and comes after it
    put("2026-03-07/\xc3\xa9.txt"); // é: its first byte is above every ASCII letter
    put("2025-12-31/a.txt");

    auto days = list();
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0].day, "2026-03-07");
    EXPECT_EQ(days[1].day, "2026-03-06");
    EXPECT_EQ(days[2].day, "2025-12-31");
    EXPECT_EQ(names(days[0]),
              (std::vector<std::string>{"\xc3\xa9.txt", "x.txt.txt", "x.txt",
                                        "quillmerev4-235959.txt", "quillmerev4-000001.txt"}));
}

// Characters are counted as code points, not bytes or UTF-16 units. "超分辨" is 9 bytes and counts 3;
// "a😀\n" is 6 bytes, or 4 UTF-16 units, and also counts 3, with the newline included. A lone 0xe9
// at the end of "caf" is an incomplete UTF-8 sequence, which makes the whole text count 0, the
// same as the empty c.txt.
TEST_F(ListResults, ReportsCharsMetaAndTokensPerFile) {
    put("2026-03-07/a.txt", "超分辨");
    put("2026-03-07/a.meta.json", R"({"generation": {"completion_tokens": 1234}})");
    put("2026-03-07/b.txt", "caf\xe9");
    put("2026-03-07/c.txt", "");
    put("2026-03-07/d.txt", "a😀\n");
    fs::create_directories(root / "2026-03-07" / "d.meta.json"); // a folder is no document

    auto days = list();
    ASSERT_EQ(days.size(), 1u);
    const auto& f = days[0].files;
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].name, "d.txt");
    EXPECT_EQ(f[0].chars, 3u);
    EXPECT_FALSE(f[0].has_meta);
    EXPECT_EQ(f[1].name, "c.txt");
    EXPECT_EQ(f[1].chars, 0u);
    EXPECT_EQ(f[2].name, "b.txt");
    EXPECT_EQ(f[2].chars, 0u); // not UTF-8, still listed
    EXPECT_FALSE(f[2].has_meta);
    EXPECT_EQ(f[2].tokens, std::nullopt);
    EXPECT_EQ(f[3].name, "a.txt");
    EXPECT_EQ(f[3].chars, 3u);
    EXPECT_TRUE(f[3].has_meta);
    EXPECT_EQ(f[3].tokens, 1234u);
}

// Both ".txt" endings are dropped before ".meta.json" is added, so a.txt.txt pairs with
// a.meta.json. Dropping one ending would look for a.txt.meta.json, and has_meta would be false.
TEST_F(ListResults, MetadataOfADoubleTxtNameIsFoundByItsStem) {
    put("2026-03-07/a.txt.txt", "x");
    put("2026-03-07/a.meta.json", R"({"generation": {"completion_tokens": 7}})");
    auto days = list();
    ASSERT_EQ(days.size(), 1u);
    ASSERT_EQ(days[0].files.size(), 1u);
    EXPECT_TRUE(days[0].files[0].has_meta);
    EXPECT_EQ(days[0].files[0].tokens, 7u);
}

// Reading a result does not follow links either, so the listing shows none it could not read.
TEST_F(ListResults, SkipsLinksToFoldersAndFilesAndDanglingOnes) {
    // The link targets hold valid content, and "elsewhere" is not a day name, so being reached
    // through a link is what keeps them out. A linked document does not hide its text: real.txt
    // stays listed, but as having no document.
    put("elsewhere/2026-01-01/a.txt", "abc");
    put("elsewhere/text", "abcd");
    put("elsewhere/meta", R"({"generation": {"completion_tokens": 2}})");
    put("2026-03-07/real.txt", "abcde");
    fs::create_directory_symlink(root / "elsewhere" / "2026-01-01", root / "2026-01-01");
    fs::create_symlink(root / "elsewhere" / "text", root / "2026-03-07" / "linked.txt");
    fs::create_symlink(root / "elsewhere" / "meta", root / "2026-03-07" / "linked.meta.json");
    fs::create_symlink(root / "elsewhere" / "meta", root / "2026-03-07" / "real.meta.json");
    fs::create_symlink(root / "missing", root / "2026-03-07" / "dangling.txt");

    auto days = list();
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].day, "2026-03-07");
    ASSERT_EQ(days[0].files.size(), 1u);
    EXPECT_EQ(days[0].files[0].name, "real.txt");
    EXPECT_EQ(days[0].files[0].chars, 5u);
    EXPECT_FALSE(days[0].files[0].has_meta);
    EXPECT_EQ(days[0].files[0].tokens, std::nullopt);
}

TEST_F(ListResults, UnreadableTextIsListedWithZeroChars) {
    put("2026-03-07/a.txt", "secret");
    put("2026-03-07/a.meta.json", R"({"generation": {"completion_tokens": 5}})");
    ::chmod((root / "2026-03-07" / "a.txt").c_str(), 0);
    ::chmod((root / "2026-03-07" / "a.meta.json").c_str(), 0);
    // Mode 0 does not stop root from reading a file, so the listing has to run without privileges
    // for the permissions to count. The outcome is packed into one string, and an error is
    // returned in its place so that the comparison below shows it.
    const std::string answer = quillmere::testing::run_unprivileged([&] {
        auto days = list_results({root.string()}, paths);
        if (!days) {
            return days.error();
        }
        const ResultFile& f = days->at(0).files.at(0);
        return f.name + " " + std::to_string(f.chars) + " " + (f.has_meta ? "meta" : "-") + " " +
               (f.tokens ? std::to_string(*f.tokens) : "null");
    });
    // has_meta stays true because the document exists as a file; the tokens need its content, so
    // they are null. The unreadable text keeps its row with 0 characters.
    EXPECT_EQ(answer, "a.txt 0 meta null");
}

// The label becomes part of the test's name, so it must be unique within the table and use just
// letters, digits and underscores. An empty tokens value means the file is still listed, but with
// no count.
struct TokensCase {
    std::string label;
    std::string document;
    std::optional<std::uint64_t> tokens;
};

class ListedTokens : public ListResults, public ::testing::WithParamInterface<TokensCase> {};

// has_meta is expected to be true for each case, even an empty or broken document: it tells that
// the file is there, not that it could be parsed.
TEST_P(ListedTokens, AreANonNegativeIntegerFromAWholeJsonDocument) {
    put("2026-03-07/a.txt", "x");
    put("2026-03-07/a.meta.json", GetParam().document);
    auto days = list();
    ASSERT_EQ(days.size(), 1u);
    ASSERT_EQ(days[0].files.size(), 1u);
    EXPECT_TRUE(days[0].files[0].has_meta);
    EXPECT_EQ(days[0].files[0].tokens, GetParam().tokens);
}

// The value is pasted in as raw JSON, so a caller testing a string must include the quotes itself,
// as in with_tokens("\"1234\"").
std::string with_tokens(const std::string& value) {
    return R"({"schema": "quillmere.result/1", "generation": {"prompt_tokens": 9, )"
           R"("completion_tokens": )" +
           value + R"(, "finish": "stop"}, "params": {"p1": "第一章"}})";
}

// The number must be written as an integer: 1234.0 and 1e3 are whole in value but parse as
// floating point, so they give no count. The upper bound is 2^64 - 1, the largest std::uint64_t.
// In trailing_garbage and bad_utf8_in_string a good count comes before the broken part, so the
// document must parse to its end before the count is accepted. A repeated key replaces the earlier
// value outright: the second, empty "generation" loses the first one's count instead of merging
// with it.
INSTANTIATE_TEST_SUITE_P(
    Table, ListedTokens,
    ::testing::Values(
        TokensCase{"integer", with_tokens("1234"), 1234}, TokensCase{"zero", with_tokens("0"), 0},
        TokensCase{"largest", with_tokens("18446744073709551615"), 18446744073709551615ull},
        TokensCase{"fraction", with_tokens("12.5"), std::nullopt},
        TokensCase{"integral_float", with_tokens("1234.0"), std::nullopt},
        TokensCase{"exponent", with_tokens("1e3"), std::nullopt},
        TokensCase{"negative", with_tokens("-1"), std::nullopt},
        TokensCase{"text", with_tokens("\"1234\""), std::nullopt},
        TokensCase{"null", with_tokens("null"), std::nullopt},
        TokensCase{"object", with_tokens("{\"n\": 1}"), std::nullopt},
        TokensCase{"list", with_tokens("[1]"), std::nullopt},
        TokensCase{"member_missing", R"({"generation": {"prompt_tokens": 3}})", std::nullopt},
        TokensCase{"generation_missing", R"({"completion_tokens": 3})", std::nullopt},
        TokensCase{"generation_not_object", R"({"generation": [{"completion_tokens": 3}]})",
                   std::nullopt},
        TokensCase{"nested_deeper", R"({"generation": {"usage": {"completion_tokens": 3}}})",
                   std::nullopt},
        TokensCase{"top_level_list", R"([{"generation": {"completion_tokens": 3}}])", std::nullopt},
        TokensCase{"last_duplicate_wins",
                   R"({"generation": {"completion_tokens": 1, "completion_tokens": 2}})", 2},
        TokensCase{"later_generation_replaces",
                   R"({"generation": {"completion_tokens": 1}, "generation": {}})", std::nullopt},
        TokensCase{"not_json", "completion_tokens: 5", std::nullopt},
        TokensCase{"truncated", with_tokens("5").substr(0, 60), std::nullopt},
        TokensCase{"trailing_garbage", with_tokens("5") + " x", std::nullopt},
        TokensCase{"bad_utf8_in_string",
                   R"({"generation": {"completion_tokens": 5}, "x": ")"
                   "\xff\"}",
                   std::nullopt},
        TokensCase{"empty", "", std::nullopt}),
    [](const auto& info) { return info.param.label; });

// Files the listing must not read whole, each beside good ones: the listing goes on and counts
// a text it cannot take as 0 characters.
TEST_F(ListResults, OneBadFileFailsAloneInTheListing) {
    put("2026-03-07/good.txt", "好的");
    put("2026-03-07/good.meta.json", R"({"generation": {"completion_tokens": 4}})");
    put("2026-03-07/huge.txt", "");
    // Extends the file to 30 GiB without writing data, so it takes almost no disk space on file
    // systems with sparse files. A listing that read it whole would need that much memory.
    ASSERT_EQ(::truncate((root / "2026-03-07" / "huge.txt").c_str(), off_t{30} << 30), 0);
    // /dev/zero never reaches an end of file, so reading through this link would not finish.
    fs::create_symlink("/dev/zero", root / "2026-03-07" / "zero.txt");
    put("2026-03-07/meta-zero.txt", "abc");
    fs::create_symlink("/dev/zero", root / "2026-03-07" / "meta-zero.meta.json");
    put("2026-03-07/meta-huge.txt", "abc");
    put("2026-03-07/meta-huge.meta.json", "");
    ASSERT_EQ(::truncate((root / "2026-03-07" / "meta-huge.meta.json").c_str(), off_t{30} << 30),
              0);
    ASSERT_EQ(::mkfifo((root / "2026-03-07" / "pipe.txt").c_str(), 0644), 0);
    put("2026-03-07/pipe-meta.txt", "abc");
    ASSERT_EQ(::mkfifo((root / "2026-03-07" / "pipe-meta.meta.json").c_str(), 0644), 0);

    auto days = list();
    ASSERT_EQ(days.size(), 1u);
    std::vector<std::string> rows;
    for (const auto& f : days[0].files) {
        rows.push_back(f.name + " " + std::to_string(f.chars) + " " + (f.has_meta ? "meta" : "-") +
                       " " + (f.tokens ? std::to_string(*f.tokens) : "null"));
    }
    // zero.txt and pipe.txt have no row, as a link and a FIFO are not listed. The same two kinds
    // used as documents leave their texts listed with no document, while the oversized regular
    // document still counts as present but yields no tokens. The oversized text keeps its row with
    // 0 characters.
    EXPECT_EQ(rows, (std::vector<std::string>{"pipe-meta.txt 3 - null", "meta-zero.txt 3 - null",
                                              "meta-huge.txt 3 meta null", "huge.txt 0 - null",
                                              "good.txt 2 meta 4"}));
}

// How a listed result tells itself apart: its chapter title, how it ended and what it is.
struct MarkCase {
    std::string label;
    std::string text;
    std::string meta; // empty: no document
    // Cases are filled in by position, so these fields must keep their order. Trailing ones left
    // out expect null, while a case that sets a later one has to pass std::nullopt for those
    // before it.
    std::optional<std::string> title = std::nullopt;
    std::optional<std::string> finish = std::nullopt;
    std::optional<bool> truncated = std::nullopt;
    std::optional<std::string> kind = std::nullopt;
    std::optional<std::string> own_title = std::nullopt;
};

class ListedMarks : public ListResults, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(ListedMarks, ComeFromTheTextAndItsDocument) {
    const auto& c = GetParam();
    put("2026-03-07/r.txt", c.text);
    if (!c.meta.empty()) {
        put("2026-03-07/r.meta.json", c.meta);
    }
    auto days = list();
    ASSERT_EQ(days.size(), 1u);
    const ResultFile& f = days[0].files.at(0);
    EXPECT_EQ(f.title, c.title);
    EXPECT_EQ(f.finish, c.finish);
    EXPECT_EQ(f.truncated, c.truncated);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.own_title, c.own_title);
}

// The arguments are raw JSON. skel needs its own quotes when it is a string, and extra must start
// with a comma because it is appended after the generation as further top-level members. Inside
// the raw literals of the table, "\n" stays a JSON escape that the parser turns into a line break,
// whereas in the text argument it is already one.
std::string doc(const std::string& generation, const std::string& skel,
                const std::string& extra = "") {
    return R"({"schema": "quillmere.result/1", "params": {"p1": "", "p2": "", "skel": )" + skel +
           R"(}, "generation": )" + generation + extra + "}";
}
const std::string kStop = R"({"completion_tokens": 3, "finish": "stop", "truncated": false})";

// The title is taken from the text first: "第三章 雨夜" wins over the skeleton's "第九章". Without a
// heading in the text, the skeleton is used, skipping its "骨架：" label, blank lines, indentation
// and "# ". The finish value passes through as written, but a rewrite kind other than those known
// gives null. Mistyped members become null without failing the listing. In the broken document
// "finish" is complete before the error, yet it is dropped, and the title survives because it
// comes from the text.
INSTANTIATE_TEST_SUITE_P(
    Table, ListedMarks,
    ::testing::Values(
        MarkCase{"title_from_output", "\n# 第三章 雨夜\n　　他来了。",
                 doc(kStop, R"("# 第九章\n【】")"), "第三章 雨夜", "stop", false},
        MarkCase{"title_from_skeleton_after_label_and_blank_lines", "　　他来了。",
                 doc(kStop, R"("骨架：\n\n  # 第三章 雨夜\n　　【】")"), "第三章 雨夜", "stop",
                 false},
        MarkCase{"skeleton_without_title", "　　他来了。", doc(kStop, R"("　　他\n【】")"),
                 std::nullopt, "stop", false},
        MarkCase{"stopped", "第1章",
                 doc(R"({"finish": "client_abort", "truncated": false})", R"("")"), "第1章",
                 "client_abort", false},
        MarkCase{"cut_at_the_limit", "x",
                 doc(R"({"finish": "length", "truncated": true})", R"("")"), std::nullopt, "length",
                 true},
        MarkCase{
            "merged", "x",
            doc(kStop, R"("")",
                R"(, "merged": {"from": [{"day": "d", "name": "a"}, {"day": "d", "name": "b"}]})"),
            std::nullopt, "stop", false, "merged"},
        MarkCase{"rerun_of_one_gap", "x",
                 doc(kStop, R"("")", R"(, "rewrite": {"from": {}, "kind": "gap", "gap": 2})"),
                 std::nullopt, "stop", false, "gap"},
        MarkCase{"rerun_of_the_rest", "x",
                 doc(kStop, R"("")", R"(, "rewrite": {"kind": "continue"})"), std::nullopt, "stop",
                 false, "continue"},
        MarkCase{"rewrite_of_unknown_kind", "x",
                 doc(kStop, R"("")", R"(, "rewrite": {"kind": "other"})"), std::nullopt, "stop",
                 false},
        MarkCase{"self_test", "x", doc(kStop, R"("")", R"(, "self_test": {"overall": 0.9})"),
                 std::nullopt, "stop", false, "self_test"},
        MarkCase{"own_title_last_one_wins", "x",
                 doc(kStop, R"("")", R"(, "own_title": "旧", "own_title": "雨夜 定稿")"),
                 std::nullopt, "stop", false, std::nullopt, "雨夜 定稿"},
        MarkCase{"mistyped_members_are_null", "x",
                 doc(R"({"finish": 3, "truncated": "yes"})", "7", R"(, "own_title": 5)")},
        MarkCase{"broken_document_keeps_only_the_text_title", "第一章 开端",
                 R"({"generation": {"finish": "stop"}, )", "第一章 开端"},
        MarkCase{"no_document", "第一章 开端", "", "第一章 开端"}),
    [](const auto& info) { return info.param.label; });

// The page reads these members by name and in this order.
TEST_F(ListResults, ReachesThePageAsOrderedJsonThroughTheCommandTable) {
    put("2026-03-07/a.txt", "中文");
    put("2026-03-07/a.meta.json", R"({"generation": {"completion_tokens": 12}})");
    put("2026-03-07/b.txt", "b");

    class NoEvents final : public EventSink {
    public:
        void emit(std::string_view, const nlohmann::ordered_json&) override {}
    } events;
    class NoDialogs final : public Dialogs {
    public:
        std::optional<std::string> pick_folder(const std::string&) override { return {}; }
        std::optional<std::string> save_file(const SaveDialogSpec&) override { return {}; }
    } dialogs;
    class NoOpener final : public Opener {
    public:
        std::expected<void, std::string> open(const std::string&) override { return {}; }
    } opener;
    AppState state;
    CommandContext ctx{state, events, dialogs, opener, paths};

    auto listed = run_command(*find_command("list_results"), {{"root", root.string()}}, ctx);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    // Comparing the dumped string fixes the member order, which ordered_json keeps as inserted,
    // and shows that absent values are written as null rather than left out. Both titles are null
    // because neither text has a heading and the one document has no skeleton.
    EXPECT_EQ(listed->dump(), R"([{"day":"2026-03-07","files":[)"
                              R"({"name":"b.txt","chars":1,"has_meta":false,"tokens":null,)"
                              R"("title":null,"finish":null,"truncated":null,"kind":null,)"
                              R"("own_title":null},)"
                              R"({"name":"a.txt","chars":2,"has_meta":true,"tokens":12,)"
                              R"("title":null,"finish":null,"truncated":null,"kind":null,)"
                              R"("own_title":null}]}])");

    auto read =
        run_command(*find_command("read_result"),
                    {{"root", root.string()}, {"day", "2026-03-07"}, {"name", "b.txt"}}, ctx);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->dump(), R"({"text":"b","meta":null})");

    // The name is given without an extension, and the answer shows ".txt" and ".meta.json" added
    // to it. The day folder does not exist beforehand, so saving has to create it. Note the
    // spelling: the argument is metaJson, while the answer uses text_path and meta_path.
    auto saved = run_command(*find_command("save_result"),
                             {{"root", root.string()},
                              {"day", "2026-03-08"},
                              {"name", "c"},
                              {"content", "c"},
                              {"metaJson", "{}"}},
                             ctx);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    const std::string day = (root / "2026-03-08").string();
    // The expected value is built as JSON and dumped the same way, so a path with characters that
    // need escaping still compares equal, and the order of the three members is checked too.
    EXPECT_EQ(saved->dump(), nlohmann::ordered_json({{"dir", day},
                                                     {"text_path", day + "/c.txt"},
                                                     {"meta_path", day + "/c.meta.json"}})
                                 .dump());
}

} // namespace
} // namespace quillmere
