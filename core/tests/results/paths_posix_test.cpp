// The results-root rule with POSIX paths; paths_test.cpp holds what every platform shares.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/files.h"
#include "results/paths.h"
#include "test_support.h"

namespace quillmere::results {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::TempDir;

// Turns the row's label into the test name, so labels must be unique in a table and use only
// letters, digits and underscores.
template <class Case> std::string label_of(const ::testing::TestParamInfo<Case>& info) {
    return info.param.label;
}

TEST(DefaultResultsFolder, IsRefusedRatherThanRelativeWhenNoFolderIsKnown) {
    // With all paths empty, the last choice for the default has no folder to start from and comes
    // out as the relative "Quillmere/output", which the rule then refuses.
    auto folder = results_root("", AppPaths{});
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), "成果文件夹必须是绝对路径：Quillmere/output");
}

struct RootCase {
    std::string label;
    std::string root;
    std::string folder; // expected folder, or empty when refused
    std::string error;
};

class ResultsRootSetting : public ::testing::TestWithParam<RootCase> {};

TEST_P(ResultsRootSetting, IsTrimmedAndMustBeAbsolute) {
    const auto& c = GetParam();
    TempDir tmp;
    // Puts the executable directly in the temporary folder, so a wrong fall back to the default
    // would create "output" there, and the last check would notice it.
    AppPaths paths{(tmp.path() / "quillmere").string(), "", tmp.text()};
    auto folder = results_root(c.root, paths);
    if (c.error.empty()) {
        ASSERT_TRUE(folder.has_value()) << folder.error();
        EXPECT_EQ(files::path_to_utf8(*folder), c.folder);
    } else {
        ASSERT_FALSE(folder.has_value());
        EXPECT_EQ(folder.error(), c.error);
    }
    // A setting is never created or checked by the rule itself.
    EXPECT_FALSE(fs::exists(tmp.path() / "output"));
}

// Here only a leading slash makes a path absolute, so "C:\results" and "\results" are refused like
// any relative name. Error texts quote the setting after trimming: "  results/day  " is reported
// as "results/day". The accepted folders do not have to exist.
INSTANTIATE_TEST_SUITE_P(
    Table, ResultsRootSetting,
    ::testing::Values(
        RootCase{"absolute", "/srv/quillmere-absent/results", "/srv/quillmere-absent/results", ""},
        RootCase{"surrounding_spaces", "  /srv/quillmere-absent \t", "/srv/quillmere-absent", ""},
        RootCase{"ideographic_spaces", "\u3000/srv/结果\u3000", "/srv/结果", ""},
        RootCase{"inner_spaces_kept", " /srv/my results ", "/srv/my results", ""},
        RootCase{"relative", "results", "", "成果文件夹必须是绝对路径：results"},
        RootCase{"relative_trimmed_in_text", "  results/day  ", "",
                 "成果文件夹必须是绝对路径：results/day"},
        RootCase{"backslash_rooted", "\\results", "", "成果文件夹必须是绝对路径：\\results"},
        RootCase{"windows_drive_on_this_platform", "C:\\results", "",
                 "成果文件夹必须是绝对路径：C:\\results"}),
    label_of<RootCase>);

} // namespace
} // namespace quillmere::results
