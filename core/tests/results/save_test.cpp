#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app_paths.h"
#include "results/commands.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::names_in;
using quillmere::testing::read_bytes;
using quillmere::testing::TempDir;
using quillmere::testing::write_bytes;

class SaveResult : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path root = tmp.path() / "results";
    AppPaths paths = quillmere::testing::scratch_app_paths(tmp);

    SaveResult() { fs::create_directories(tmp.path() / "app"); }

    std::expected<SavedResult, std::string> save(const std::string& name,
                                                 const std::string& content = "text",
                                                 const std::string& meta = "{}",
                                                 const std::string& day = "2026-03-07") {
        return save_result({root.string(), day, name, content, meta}, paths);
    }
};

TEST_F(SaveResult, WritesBothTextsUnchangedIntoTheDayFolder) {
    const std::string content = "第一行\r\n第二行\n\n【】 \"quoted\"";
    const std::string meta = "{\n  \"schema\": \"quillmere.result/1\"\n}";
    auto saved = save("quillmerev4-093015.txt", content, meta);
    ASSERT_TRUE(saved.has_value()) << saved.error();

    const fs::path day = root / "2026-03-07";
    EXPECT_EQ(saved->dir, day.string());
    EXPECT_EQ(saved->text_path, (day / "quillmerev4-093015.txt").string());
    EXPECT_EQ(saved->meta_path, (day / "quillmerev4-093015.meta.json").string());
    EXPECT_EQ(read_bytes(saved->text_path), content);
    EXPECT_EQ(read_bytes(saved->meta_path), meta);
    // Nothing but the pair: no temporary file is left behind.
    EXPECT_EQ(names_in(day),
              (std::vector<std::string>{"quillmerev4-093015.meta.json", "quillmerev4-093015.txt"}));
}

struct NameCase {
    std::string label;
    std::string name;
    std::string text_file;
    std::string meta_file;
};

class SaveResultNames : public SaveResult, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SaveResultNames, DeriveBothFilesFromTheCleanedStem) {
    const auto& c = GetParam();
    auto saved = save(c.name);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    const fs::path day = root / "2026-03-07";
    EXPECT_EQ(saved->text_path, (day / c.text_file).string());
    EXPECT_EQ(saved->meta_path, (day / c.meta_file).string());
    EXPECT_EQ(names_in(day), (std::vector<std::string>{c.meta_file, c.text_file}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveResultNames,
    ::testing::Values(NameCase{"folder_parts_dropped", "a/b\\c.txt", "c.txt", "c.meta.json"},
                      NameCase{"ending_added", "report", "report.txt", "report.meta.json"},
                      NameCase{"double_ending", "x.txt.txt", "x.txt", "x.meta.json"},
                      NameCase{"only_ending", ".txt", ".txt", ".meta.json"},
                      NameCase{"escape_attempt_stays_inside", "../../evil.txt", "evil.txt",
                               "evil.meta.json"}),
    [](const auto& info) { return info.param.label; });

struct RefusalCase {
    std::string label;
    std::string root;
    std::string day;
    std::string name;
    std::string error;
};

class SaveResultRefusals : public SaveResult, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SaveResultRefusals, AnswerTheFirstFailedCheckAndTouchNothing) {
    const auto& c = GetParam();
    const std::string given_root = c.root == "<root>" ? root.string() : c.root;
    auto saved = save_result({given_root, c.day, c.name, "text", "{}"}, paths);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), c.error);
    EXPECT_FALSE(fs::exists(root));
    EXPECT_FALSE(fs::exists(tmp.path() / "app" / "output"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveResultRefusals,
    ::testing::Values(RefusalCase{"short_day", "<root>", "2026-1-05", "a.txt",
                                  "日期目录名无效：2026-1-05（形如2026-10-28）"},
                      RefusalCase{"slashed_day", "<root>", "2026/01/05", "a.txt",
                                  "日期目录名无效：2026/01/05（形如2026-10-28）"},
                      RefusalCase{"day_checked_before_name", "results", "bad", "..",
                                  "日期目录名无效：bad（形如2026-10-28）"},
                      RefusalCase{"two_dots", "<root>", "2026-03-07", "..", "文件名无效"},
                      RefusalCase{"blank_name", "<root>", "2026-03-07", " \u3000", "文件名无效"},
                      RefusalCase{"name_checked_before_root", "results", "2026-03-07", "a/",
                                  "文件名无效"},
                      RefusalCase{"relative_root", "results", "2026-03-07", "a.txt",
                                  "成果文件夹必须是绝对路径：results"},
                      RefusalCase{"backslash_root", " \\results ", "2026-03-07", "a.txt",
                                  "成果文件夹必须是绝对路径：\\results"}),
    [](const auto& info) { return info.param.label; });

TEST_F(SaveResult, SecondSaveOfTheSameNameReplacesBothFiles) {
    ASSERT_TRUE(save("a.txt", "first, and longer than the second", "{\"n\": 1}").has_value());
    auto saved = save("a.txt", "second", "{\"n\": 2}");
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(read_bytes(saved->text_path), "second");
    EXPECT_EQ(read_bytes(saved->meta_path), "{\"n\": 2}");
    EXPECT_EQ(names_in(root / "2026-03-07"), (std::vector<std::string>{"a.meta.json", "a.txt"}));
}

TEST_F(SaveResult, EmptyRootSavesBesideTheExecutableAndResultsDirAnswersThatFolder) {
    const fs::path output = tmp.path() / "app" / "output";
    auto saved = save_result({"  ", "2026-03-07", "a.txt", "text", "{}"}, paths);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->text_path, (output / "2026-03-07" / "a.txt").string());
    EXPECT_EQ(read_bytes(saved->text_path), "text");

    auto dir = results_dir({""}, paths);
    ASSERT_TRUE(dir.has_value()) << dir.error();
    EXPECT_EQ(*dir, output.string());
}

TEST_F(SaveResult, ResultsDirPassesRefusalsOnAndAnswersATrimmedSetting) {
    EXPECT_EQ(results_dir({"rel"}, paths).error(), "成果文件夹必须是绝对路径：rel");
    EXPECT_EQ(results_dir({" /srv/out "}, paths).value(), "/srv/out");
}

// A NUL byte would cut the file name short at the system call: both files would land on the
// same truncated name. It is a write failure instead.
TEST_F(SaveResult, NameWithNulIsAWriteFailureNotATruncatedFile) {
    const std::string name("a\0b.txt", 7);
    auto saved = save(name);
    ASSERT_FALSE(saved.has_value());
    const std::string text_path = (root / "2026-03-07" / name).string();
    EXPECT_EQ(saved.error(), "写入失败（" + text_path + "）：Invalid argument");
    EXPECT_TRUE(names_in(root / "2026-03-07").empty());
}

TEST_F(SaveResult, DayFolderThatCannotBeCreatedIsReportedWithItsPath) {
    write_bytes(root, "a file where the results folder should be");
    auto saved = save("a.txt");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "建目录失败（" + (root / "2026-03-07").string() + "）：Not a directory");
}

TEST_F(SaveResult, FailedTextWriteLeavesTheMetadataUnwritten) {
    fs::create_directories(root / "2026-03-07" / "a.txt");
    auto saved = save("a.txt");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "写入失败（" + (root / "2026-03-07" / "a.txt").string() + "）：Is a directory");
    EXPECT_EQ(names_in(root / "2026-03-07"), std::vector<std::string>{"a.txt"});
}

TEST_F(SaveResult, FailedMetadataWriteKeepsTheTextWritten) {
    fs::create_directories(root / "2026-03-07" / "a.meta.json");
    auto saved = save("a.txt", "kept");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "写入失败（" + (root / "2026-03-07" / "a.meta.json").string() + "）：Is a directory");
    EXPECT_EQ(read_bytes(root / "2026-03-07" / "a.txt"), "kept");
    EXPECT_EQ(names_in(root / "2026-03-07"), (std::vector<std::string>{"a.meta.json", "a.txt"}));
}

struct ReadOnlyCase {
    std::string label;
    bool day_exists; // the day folder exists in the read-only folder, else the results folder
    std::string error_head;
    std::string failed_path; // relative to the results folder
};

class SaveIntoReadOnlyFolder : public SaveResult,
                               public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(SaveIntoReadOnlyFolder, FailsWithThePathAndTheSystemsDescription) {
    const auto& c = GetParam();
    const fs::path locked = c.day_exists ? root / "2026-03-07" : root;
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    const std::string answer = quillmere::testing::run_unprivileged([&] {
        auto saved = save("a.txt");
        return saved ? std::string("saved") : saved.error();
    });
    EXPECT_EQ(answer, c.error_head + (root / c.failed_path).string() + "）：Permission denied");
    EXPECT_TRUE(names_in(locked).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveIntoReadOnlyFolder,
    ::testing::Values(ReadOnlyCase{"results_folder", false, "建目录失败（", "2026-03-07"},
                      ReadOnlyCase{"day_folder", true, "写入失败（", "2026-03-07/a.txt"}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere
