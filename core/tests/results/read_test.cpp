/*
 * Runs read_result on real files in a temporary folder and compares its answer byte for byte. The
 * fixture makes a results folder with one day folder, a test plants files there, and the call goes
 * through the read helper, or straight to read_result where the root and day vary as well. Two
 * outcomes are kept apart throughout: trouble with the request or the text file is an error with
 * an exact message, while trouble with the metadata beside it leaves the text readable and the
 * metadata null. The tables cover refused requests, failed reads, links, pipes and size limits.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "app_paths.h"
#include "results/commands.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::TempDir;
using quillmere::testing::write_bytes;

// The members are initialised in the order they are declared, and root, day and paths are built
// from the ones above them, so tmp has to stay first.
class ReadResult : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path root = tmp.path() / "results";
    fs::path day = root / "2026-03-07";
    AppPaths paths = quillmere::testing::scratch_app_paths(tmp);

    // The day folder exists before each test body, so a failure there concerns the file asked for
    // and not a missing folder.
    ReadResult() { fs::create_directories(day); }

    // Fixes the root and the day so that a test varies the file name alone. The refusal tests
    // bypass it because they need a bad root or day.
    std::expected<ResultContent, std::string> read(const std::string& name) {
        return read_result({root.string(), "2026-03-07", name}, paths);
    }
};

TEST_F(ReadResult, AnswersTheTextAndTheRawDocument) {
    // CRLF, an empty line, multi-byte characters and no final newline: newline conversion or
    // trimming would change these bytes and fail the comparison.
    const std::string text = "第一行\r\n\n【】";
    // The keys are out of alphabetical order and the layout is uneven, so a document that was
    // parsed and written out again would be unlikely to match. The metadata has to come back as
    // the raw text.
    const std::string meta = "{\n  \"b\": 1,\n  \"a\": [2]\n}\n";
    write_bytes(day / "a.txt", text);
    write_bytes(day / "a.meta.json", meta);
    auto content = read("a.txt");
    ASSERT_TRUE(content.has_value()) << content.error();
    EXPECT_EQ(content->text, text);
    EXPECT_EQ(content->meta, meta);
}

struct MetaCase {
    std::string label;
    std::string name;
    std::string meta_file; // empty: none written
    std::string meta_bytes;
    // Null means that no usable document was found, which differs from a document with empty text.
    std::optional<std::string> meta;
};

class ReadResultMeta : public ReadResult, public ::testing::WithParamInterface<MetaCase> {};

// The text must be answered in each case; the state of the metadata file may change nothing but
// the meta field.
TEST_P(ReadResultMeta, IsTheStemsDocumentAsTextOrNull) {
    const auto& c = GetParam();
    write_bytes(day / c.name, "text");
    // An empty name would make the path the day folder itself, which cannot be written as a file.
    if (!c.meta_file.empty()) {
        write_bytes(day / c.meta_file, c.meta_bytes);
    }
    auto content = read(c.name);
    ASSERT_TRUE(content.has_value()) << content.error();
    EXPECT_EQ(content->text, "text");
    EXPECT_EQ(content->meta, c.meta);
}

// The document is found by the stem, with repeated endings removed: "a.txt.txt" gives "a" and so
// "a.meta.json". The content need not be JSON, but it must be UTF-8, where the byte 0xff cannot
// occur.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadResultMeta,
    ::testing::Values(
        MetaCase{"missing", "a.txt", "", "", std::nullopt},
        MetaCase{"not_json_is_still_text", "a.txt", "a.meta.json", "not json", "not json"},
        MetaCase{"not_utf8", "a.txt", "a.meta.json", "{\"x\": \"\xff\"}", std::nullopt},
        MetaCase{"stem_of_double_ending", "a.txt.txt", "a.meta.json", "{}", "{}"},
        MetaCase{"other_stem_not_taken", "a.txt", "b.meta.json", "{}", std::nullopt}),
    [](const auto& info) { return info.param.label; });

// The path exists here, so a bare check for existence would not be enough to treat it as a
// document.
TEST_F(ReadResult, MetadataThatIsAFolderIsNull) {
    write_bytes(day / "a.txt", "text");
    fs::create_directories(day / "a.meta.json");
    // value() throws when the read failed, so this line also requires that the text was answered.
    EXPECT_EQ(read("a.txt").value().meta, std::nullopt);
}

struct RefusalCase {
    std::string label;
    std::string root; // "<root>" for the test's results folder
    std::string day;
    std::string name;
    std::string error;
};

class ReadResultRefusals : public ReadResult, public ::testing::WithParamInterface<RefusalCase> {};

// The checks run in the order day, name, root. Requests that break two rules pin this: day "x"
// with "../a.txt" answers for the day, and root "rel" with "a.md" answers for the name.
TEST_P(ReadResultRefusals, RunInOrderAndTheFirstFailureIsTheAnswer) {
    const auto& c = GetParam();
    // The file exists, so a request for "a.txt" is turned down by a check and not because nothing
    // is there.
    write_bytes(day / "a.txt", "text");
    // The table is built without access to the fixture's temporary folder, so the real path is put
    // in here.
    const std::string given_root = c.root == "<root>" ? root.string() : c.root;
    auto content = read_result({given_root, c.day, c.name}, paths);
    ASSERT_FALSE(content.has_value());
    EXPECT_EQ(content.error(), c.error);
}

// Separators, two dots anywhere and an empty name are refused before the ending is looked at. The
// ending is compared exactly, with case, and the name is not trimmed: " a.txt " ends in a space,
// fails the ending check and is quoted with its spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadResultRefusals,
    ::testing::Values(
        RefusalCase{"bad_day", "<root>", "2026-3-07", "a.txt",
                    "日期目录名无效：2026-3-07（形如2026-10-28）"},
        RefusalCase{"day_before_name", "<root>", "x", "../a.txt",
                    "日期目录名无效：x（形如2026-10-28）"},
        RefusalCase{"parent_folder", "<root>", "2026-03-07", "../x.txt", "非法文件名：../x.txt"},
        RefusalCase{"slash", "<root>", "2026-03-07", "a/b.txt", "非法文件名：a/b.txt"},
        RefusalCase{"backslash", "<root>", "2026-03-07", "a\\b.txt", "非法文件名：a\\b.txt"},
        RefusalCase{"two_dots", "<root>", "2026-03-07", "..", "非法文件名：.."},
        RefusalCase{"dots_inside", "<root>", "2026-03-07", "a..b.txt", "非法文件名：a..b.txt"},
        RefusalCase{"empty", "<root>", "2026-03-07", "", "非法文件名："},
        RefusalCase{"untrimmed", "<root>", "2026-03-07", " a.txt ", "只认 .txt： a.txt "},
        RefusalCase{"markdown", "<root>", "2026-03-07", "notes.md", "只认 .txt：notes.md"},
        RefusalCase{"upper_case_ending", "<root>", "2026-03-07", "a.TXT", "只认 .txt：a.TXT"},
        RefusalCase{"metadata_document", "<root>", "2026-03-07", "a.meta.json",
                    "只认 .txt：a.meta.json"},
        RefusalCase{"name_before_root", "rel", "2026-03-07", "a.md", "只认 .txt：a.md"},
        RefusalCase{"relative_root", "rel", "2026-03-07", "a.txt",
                    "成果文件夹必须是绝对路径：rel"}),
    [](const auto& info) { return info.param.label; });

struct ReadFailureCase {
    std::string label;
    std::string name;
    std::errc error;
};

class ReadResultFailures : public ReadResult,
                           public ::testing::WithParamInterface<ReadFailureCase> {};

TEST_P(ReadResultFailures, NameThePathAndTheSystemsDescription) {
    const auto& c = GetParam();
    // The last two bytes are an overlong form that UTF-8 forbids. The valid beginning must not be
    // answered as a partial text.
    write_bytes(day / "bad.txt", "ok then \xc0\xaf");
    // The name has the accepted ending, so it passes the name checks and fails at the read itself.
    fs::create_directories(day / "folder.txt");
    auto content = read(c.name);
    ASSERT_FALSE(content.has_value());
    EXPECT_EQ(content.error(), "读取失败（" + (day / c.name).string() + "）：" +
                                   std::make_error_code(c.error).message());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadResultFailures,
    ::testing::Values(ReadFailureCase{"missing", "none.txt", std::errc::no_such_file_or_directory},
                      ReadFailureCase{"not_utf8", "bad.txt", std::errc::illegal_byte_sequence},
                      ReadFailureCase{"folder", "folder.txt", std::errc::is_a_directory}),
    [](const auto& info) { return info.param.label; });

// A file of the given size that takes no room on the disk.
void make_sparse(const fs::path& file, off_t size) {
    // The file must exist before truncate can extend it. The added range is a hole that reads as
    // zero bytes.
    write_bytes(file, "");
    ASSERT_EQ(::truncate(file.c_str(), size), 0);
}

// The shift is done in off_t because 30 << 30 is 32212254720, more than a 32-bit int can hold.
constexpr off_t k30GB = off_t{30} << 30;

struct RefusedFileCase {
    std::string label;
    // Returns void so that the lambdas can use ASSERT macros, which leave the enclosing function
    // with a plain return.
    std::function<void(const fs::path& root, const fs::path& outside)> plant;
    std::string name;    // the file asked for, in the day folder
    std::string message; // the description after the path
};

class ReadResultRefusedFiles : public ReadResult,
                               public ::testing::WithParamInterface<RefusedFileCase> {};

// Nothing outside the results folder is read through a link, nothing but a regular file is
// read, and nothing larger than a text may be.
TEST_P(ReadResultRefusedFiles, FailAloneWithThePathAndAClearText) {
    const auto& c = GetParam();
    const fs::path outside = tmp.path() / "outside";
    fs::create_directories(outside);
    c.plant(root, outside);
    auto content = read(c.name);
    // A wrongly accepted text may be many megabytes long, so the failure message shows its first
    // 100 bytes at most.
    ASSERT_FALSE(content.has_value()) << content->text.substr(0, 100);
    EXPECT_EQ(content.error(), "读取失败（" + (day / c.name).string() + "）：" + c.message);
}

// The system's text for ELOOP. The cases using it contain no loop; it is the error expected when a
// link is met where none may be followed.
const std::string kLoop = "Too many levels of symbolic links";

INSTANTIATE_TEST_SUITE_P(
    Table, ReadResultRefusedFiles,
    ::testing::Values(
        RefusedFileCase{"text_linking_out",
                        [](const fs::path& root, const fs::path& outside) {
                            write_bytes(outside / "passwd", "root:x:0:0");
                            fs::create_symlink(outside / "passwd",
                                               root / "2026-03-07" / "passwd.txt");
                        },
                        "passwd.txt", kLoop},
        RefusedFileCase{"text_linking_to_dev_zero",
                        [](const fs::path& root, const fs::path&) {
                            // The device has no end, so following this link and reading to the end
                            // would not finish.
                            fs::create_symlink("/dev/zero", root / "2026-03-07" / "a.txt");
                        },
                        "a.txt", kLoop},
        RefusedFileCase{"day_folder_linking_out",
                        [](const fs::path& root, const fs::path& outside) {
                            write_bytes(outside / "a.txt", "outside");
                            // The fixture left this folder empty, so remove succeeds and frees the
                            // name for the link. The file behind it is a regular one, so checking
                            // the last path component alone would miss the link.
                            fs::remove(root / "2026-03-07");
                            fs::create_directory_symlink(outside, root / "2026-03-07");
                        },
                        "a.txt", kLoop},
        // A named pipe with no writer would block an ordinary open for ever.
        RefusedFileCase{"named_pipe",
                        [](const fs::path& root, const fs::path&) {
                            ASSERT_EQ(::mkfifo((root / "2026-03-07" / "a.txt").c_str(), 0644), 0);
                        },
                        "a.txt", "不是普通文件"},
        RefusedFileCase{"sparse_30_gb",
                        [](const fs::path& root, const fs::path&) {
                            make_sparse(root / "2026-03-07" / "a.txt", k30GB);
                        },
                        "a.txt", "文本大于 64 MiB，不读取"},
        RefusedFileCase{"just_over_64_mib",
                        [](const fs::path& root, const fs::path&) {
                            // 64 MiB is 67108864 bytes, so this file has 67108865, the smallest
                            // size that is refused.
                            make_sparse(root / "2026-03-07" / "a.txt", (off_t{64} << 20) + 1);
                        },
                        "a.txt", "文本大于 64 MiB，不读取"}),
    [](const auto& info) { return info.param.label; });

TEST_F(ReadResult, TextOfExactlyTheLimitIsRead) {
    // The hole reads as zero bytes, which are valid UTF-8, so the size is the only thing under
    // test.
    make_sparse(day / "a.txt", off_t{64} << 20);
    auto content = read("a.txt");
    ASSERT_TRUE(content.has_value()) << content.error();
    EXPECT_EQ(content->text.size(), std::size_t{64} << 20);
}

struct OddMetaCase {
    std::string label;
    std::function<void(const fs::path& meta)> plant;
};

class ReadResultOddMeta : public ReadResult, public ::testing::WithParamInterface<OddMetaCase> {};

// The same obstacles that make a text fail must not fail the read when they stand in the
// metadata's place.
TEST_P(ReadResultOddMeta, IsNullBesideTheText) {
    write_bytes(day / "a.txt", "text");
    GetParam().plant(day / "a.meta.json");
    auto content = read("a.txt");
    ASSERT_TRUE(content.has_value()) << content.error();
    EXPECT_EQ(content->text, "text");
    EXPECT_EQ(content->meta, std::nullopt);
}

// The last file has 4194305 bytes, one more than 4 MiB. Its zero bytes are valid UTF-8, so it is
// the size that makes the metadata null.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadResultOddMeta,
    ::testing::Values(
        OddMetaCase{"link_to_dev_zero",
                    [](const fs::path& meta) { fs::create_symlink("/dev/zero", meta); }},
        OddMetaCase{"named_pipe",
                    [](const fs::path& meta) { ASSERT_EQ(::mkfifo(meta.c_str(), 0644), 0); }},
        OddMetaCase{"sparse_30_gb", [](const fs::path& meta) { make_sparse(meta, k30GB); }},
        OddMetaCase{"just_over_4_mib",
                    [](const fs::path& meta) { make_sparse(meta, (off_t{4} << 20) + 1); }}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere
