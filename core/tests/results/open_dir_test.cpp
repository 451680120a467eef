/*
 * Checks the command that opens the results folder, with a recording opener in place of the real
 * file manager. The command settles the folder from the root setting, creates it if needed and
 * only then hands its path to the opener. The tests follow that order: a failure in an earlier
 * step must return its message and leave the opener's list empty.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app_paths.h"
#include "recording_opener.h"
#include "results/commands.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::RecordingOpener;
using quillmere::testing::TempDir;
using quillmere::testing::write_bytes;

class OpenResultsDir : public ::testing::Test {
protected:
    TempDir tmp;
    AppPaths paths = quillmere::testing::scratch_app_paths(tmp);
    RecordingOpener opener;

    // Makes the folder in which the default "output" is expected, so that only "output" itself is
    // left for the command to create.
    OpenResultsDir() { fs::create_directories(tmp.path() / "app"); }
};

TEST_F(OpenResultsDir, EmptyRootOpensTheDefaultFolder) {
    const fs::path output = tmp.path() / "app" / "output";
    auto opened = open_results_dir({""}, paths, opener);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, output.string());
    EXPECT_EQ(opener.opened, std::vector<std::string>{output.string()});
    EXPECT_TRUE(fs::is_directory(output));
}

TEST_F(OpenResultsDir, CreatesAMissingFolderAndOpensItsPathUnchanged) {
    // Spaces, quotes, a percent sequence and shell characters must reach the opener untouched.
    // Only the blanks added around the path below, including the ideographic space, are trimmed.
    const fs::path folder = tmp.path() / "a & b" / "成果 'x' \"y\" %20;$(z)";
    auto opened = open_results_dir({"  " + folder.string() + "\u3000"}, paths, opener);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, folder.string());
    EXPECT_EQ(opener.opened, std::vector<std::string>{folder.string()});
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(OpenResultsDir, RelativeRootIsRefusedAndNothingOpens) {
    auto opened = open_results_dir({" results "}, paths, opener);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "成果文件夹必须是绝对路径：results");
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(OpenResultsDir, FolderThatCannotBeCreatedIsNotOpened) {
    // A plain file as the parent makes creating the folder fail whatever the user's rights are.
    write_bytes(tmp.path() / "file", "x");
    const fs::path folder = tmp.path() / "file" / "results";
    auto opened = open_results_dir({folder.string()}, paths, opener);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "建目录失败（" + folder.string() + "）：Not a directory");
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(OpenResultsDir, FileManagerThatCannotStartIsReported) {
    // The folder itself is fine here, so the error can only come from the opener, whose text must
    // follow the command's own prefix.
    opener.failure = "Permission denied";
    auto opened = open_results_dir({tmp.text()}, paths, opener);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "打开资源管理器失败：Permission denied");
}

} // namespace
} // namespace quillmere
