/*
 * Covers the rules that turn settings and names into places for results: what counts as an
 * absolute path, which folder serves as the default, and which day and file names are accepted.
 * Nearly all are tables of labelled rows run through one parameterised test per rule. The path and
 * name checks work on text alone, while the default folder needs a temporary tree, because
 * choosing it looks at the disk and creates the folder. A refusal comes back as an error text, and
 * the tests compare it word for word.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/files.h"
#include "results/paths.h"
#include "test_support.h"
#include "text/unicode.h"

namespace quillmere::results {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::TempDir;

// Shared by all the tables below. GoogleTest takes the label as the last part of the test name, so
// it must be unique in its table and hold only letters, digits and underscores.
template <class Case> std::string label_of(const ::testing::TestParamInfo<Case>& info) {
    return info.param.label;
}

struct AbsoluteCase {
    std::string label;
    std::string text;
    // Selects the Windows or the POSIX rule, so both are tested on whichever platform runs the
    // tests.
    bool windows;
    bool absolute;
};

class AbsolutePathRule : public ::testing::TestWithParam<AbsoluteCase> {};

TEST_P(AbsolutePathRule, FollowsThePlatformsDefinition) {
    const auto& c = GetParam();
    EXPECT_EQ(is_absolute_path_text(c.text, c.windows), c.absolute) << c.text;
}

// For POSIX only a leading slash counts. For Windows a drive needs a letter, a colon and a
// separator: "C:results" is refused because it depends on the current folder of that drive, and
// "\results" because it depends on the current drive. A network path needs both a server and a
// share, so "\\server\" is refused while "//server/share" passes. The prefix "\\?\" must have
// something after it.
INSTANTIATE_TEST_SUITE_P(
    Table, AbsolutePathRule,
    ::testing::Values(AbsoluteCase{"posix_root", "/", false, true},
                      AbsoluteCase{"posix_folder", "/srv/results", false, true},
                      AbsoluteCase{"posix_relative", "results", false, false},
                      AbsoluteCase{"posix_dot_relative", "./results", false, false},
                      AbsoluteCase{"posix_home_tilde", "~/results", false, false},
                      AbsoluteCase{"posix_empty", "", false, false},
                      AbsoluteCase{"posix_drive_is_relative", "C:\\results", false, false},
                      AbsoluteCase{"win_drive_backslash", "C:\\results", true, true},
                      AbsoluteCase{"win_drive_slash", "d:/results", true, true},
                      AbsoluteCase{"win_drive_root_only", "C:\\", true, true},
                      AbsoluteCase{"win_drive_without_separator", "C:results", true, false},
                      AbsoluteCase{"win_bare_drive", "C:", true, false},
                      AbsoluteCase{"win_digit_is_no_drive", "1:\\results", true, false},
                      AbsoluteCase{"win_rooted_without_drive", "\\results", true, false},
                      AbsoluteCase{"win_slash_rooted_without_drive", "/results", true, false},
                      AbsoluteCase{"win_relative", "results\\day", true, false},
                      AbsoluteCase{"win_unc", "\\\\server\\share", true, true},
                      AbsoluteCase{"win_unc_with_folder", "\\\\server\\share\\results", true, true},
                      AbsoluteCase{"win_unc_slashes", "//server/share", true, true},
                      AbsoluteCase{"win_unc_without_share", "\\\\server", true, false},
                      AbsoluteCase{"win_unc_empty_share", "\\\\server\\", true, false},
                      AbsoluteCase{"win_unc_empty_server", "\\\\\\share", true, false},
                      AbsoluteCase{"win_verbatim_disk", "\\\\?\\C:\\results", true, true},
                      AbsoluteCase{"win_verbatim_unc", "\\\\?\\UNC\\server\\share", true, true},
                      AbsoluteCase{"win_device", "\\\\.\\pipe\\name", true, true},
                      AbsoluteCase{"win_verbatim_prefix_alone", "\\\\?\\", true, false},
                      AbsoluteCase{"win_empty", "", true, false}),
    label_of<AbsoluteCase>);

// Where the default folder lands, by what the platform could tell.
enum class Where { beside_executable, local_data, temp };

// Describes what is known about the machine; the temporary folder is known in every row.
struct DefaultCase {
    std::string label;
    bool executable_known;
    bool output_blocked; // a file named "output" sits beside the executable
    bool local_data_known;
    Where where;
};

class DefaultResultsFolder : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultResultsFolder, TakesTheFirstUsableFolderOfTheChainAndCreatesIt) {
    const auto& c = GetParam();
    TempDir tmp;
    const fs::path app = tmp.path() / "app";
    fs::create_directories(app);
    // A plain file named "output" means the folder cannot be made beside the executable, so the
    // choice has to move on.
    if (c.output_blocked) {
        quillmere::testing::write_bytes(app / "output", "not a folder");
    }
    AppPaths paths;
    paths.executable = c.executable_known ? (app / "quillmere").string() : "";
    paths.local_data =
        c.local_data_known ? (tmp.path() / "data" / "com.quillmere.client").string() : "";
    paths.temp = (tmp.path() / "tmp").string();

    // The local data folder already belongs to the program, so "output" goes straight into it. In
    // the shared temporary folder a "Quillmere" level is added first.
    const fs::path expected = c.where == Where::beside_executable ? app / "output"
                              : c.where == Where::local_data
                                  ? tmp.path() / "data" / "com.quillmere.client" / "output"
                                  : tmp.path() / "tmp" / "Quillmere" / "output";
    // All three settings count as blank, the last one through a tab, an ideographic space and a
    // line break. The second and third calls find the folder already there and must give the same
    // answer.
    for (const char* root : {"", "   ", "\t\u3000\n"}) {
        auto folder = results_root(root, paths);
        ASSERT_TRUE(folder.has_value()) << folder.error();
        EXPECT_EQ(*folder, expected);
        EXPECT_TRUE(fs::is_directory(expected));
    }
}

// Each row removes one more choice. With "output" blocked and local data known the result is local
// data; with local data unknown as well it is the temporary folder. An unknown executable is
// skipped just like a blocked one.
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultResultsFolder,
    ::testing::Values(
        DefaultCase{"beside_executable", true, false, true, Where::beside_executable},
        DefaultCase{"output_blocked_goes_to_local_data", true, true, true, Where::local_data},
        DefaultCase{"executable_unknown_goes_to_local_data", false, false, true, Where::local_data},
        DefaultCase{"no_local_data_goes_to_temp", true, true, false, Where::temp},
        DefaultCase{"nothing_but_temp", false, false, false, Where::temp}),
    label_of<DefaultCase>);

TEST(DefaultResultsFolder, IsGivenEvenWhenItCannotBeCreated) {
    TempDir tmp;
    // A file stands where the local data folder should be, so "output" cannot be created under it.
    // The path is still returned, and the known temporary folder is not tried instead: failing to
    // create the folder moves the choice on from the executable's folder, but not from local data.
    quillmere::testing::write_bytes(tmp.path() / "data", "a file where a folder should be");
    AppPaths paths{"", (tmp.path() / "data").string(), tmp.text()};
    auto folder = results_root("", paths);
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, tmp.path() / "data" / "output");
}

TEST(DefaultResultsFolder, IsRefusedRatherThanRelativeWhenNoFolderIsKnown) {
    // All paths are empty, so the last choice shrinks to the relative "Quillmere/output". It must
    // meet the same refusal as a relative setting, or results would land in whatever the current
    // folder is.
    auto folder = results_root("", AppPaths{});
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), "成果文件夹必须是绝对路径：Quillmere/output");
}

// An empty error marks a row that must be accepted; the test branches on that field, not on the
// folder.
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
    // The executable's folder is the temporary folder itself, so the default would be "output"
    // right inside it. The last check uses this to show that a setting, even a refused one, does
    // not lead to the default being created.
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

// Blanks are trimmed at both ends, ideographic spaces included, but kept inside, so "/srv/my
// results" stays whole. The refused rows quote the trimmed text. Neither a backslash nor a drive
// letter makes a path absolute under the POSIX rule these rows expect.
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

struct DayCase {
    std::string label;
    std::string day;
    bool valid;
};

class DayNameRule : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayNameRule, ChecksTheShapeOnly) {
    EXPECT_EQ(is_day_name(GetParam().day), GetParam().valid) << GetParam().day;
}

// Four digits, two digits and two digits with dashes between them are enough, so "2026-13-45"
// passes although no such day exists. "20260-3-07" has the right length and characters but a dash
// in the wrong place. Full-width digits are not ASCII digits and are refused, and blanks are not
// trimmed here, unlike in the root setting.
INSTANTIATE_TEST_SUITE_P(Table, DayNameRule,
                         ::testing::Values(DayCase{"plain", "2026-03-07", true},
                                           DayCase{"no_calendar_check", "2026-13-45", true},
                                           DayCase{"zeros", "0000-00-00", true},
                                           DayCase{"short_month", "2026-1-05", false},
                                           DayCase{"slashes", "2026/01/05", false},
                                           DayCase{"trailing_space", "2026-03-07 ", false},
                                           DayCase{"leading_space", " 2026-03-07", false},
                                           DayCase{"letter", "2026-03-0a", false},
                                           DayCase{"dash_moved", "20260-3-07", false},
                                           DayCase{"full_width_digits", "２０２６-03-07", false},
                                           DayCase{"empty", "", false}),
                         label_of<DayCase>);

// An empty cleaned name marks a refusal. An empty stem does not: ".txt" is accepted and its stem
// is empty.
struct NameCase {
    std::string label;
    std::string name;
    std::string cleaned; // empty when refused
    std::string stem;
};

class ResultNameCleaning : public ::testing::TestWithParam<NameCase> {};

TEST_P(ResultNameCleaning, KeepsTheLastPartTrimmedAndStripsTxtEndings) {
    const auto& c = GetParam();
    auto cleaned = clean_result_name(c.name);
    if (c.cleaned.empty()) {
        ASSERT_FALSE(cleaned.has_value());
        EXPECT_EQ(cleaned.error(), "文件名无效");
        // A refused name has no stem to compare, and reading the value below would be invalid.
        return;
    }
    ASSERT_TRUE(cleaned.has_value()) << cleaned.error();
    EXPECT_EQ(*cleaned, c.cleaned);
    // The stem is taken from the cleaned name, not from the raw one, so folder parts and outer
    // blanks are gone by then.
    EXPECT_EQ(result_stem(*cleaned), c.stem);
}

// Both kinds of slash separate folders on any platform, so "a/b\c.txt" becomes "c.txt" and a name
// cannot lead out of its day folder. If the last part is empty, "." or "..", the name is refused,
// as with "x/..". The stem drops every trailing ".txt", so "a.txt.txt" gives "a", but the match is
// case-sensitive and only at the end: "a.TXT" and "a.txt.bak" stay whole.
INSTANTIATE_TEST_SUITE_P(
    Table, ResultNameCleaning,
    ::testing::Values(NameCase{"plain", "quillmerev4-093015.txt", "quillmerev4-093015.txt",
                               "quillmerev4-093015"},
                      NameCase{"folder_parts", "a/b\\c.txt", "c.txt", "c"},
                      NameCase{"backslash_then_slash", "b\\a/c.txt", "c.txt", "c"},
                      NameCase{"without_ending", "report", "report", "report"},
                      NameCase{"trimmed", " \u3000report.txt\t", "report.txt", "report"},
                      NameCase{"twice_txt", "a.txt.txt", "a.txt.txt", "a"},
                      NameCase{"only_txt", ".txt", ".txt", ""},
                      NameCase{"upper_case_ending_kept", "a.TXT", "a.TXT", "a.TXT"},
                      NameCase{"other_ending_kept", "a.txt.bak", "a.txt.bak", "a.txt.bak"},
                      NameCase{"two_dots", "..", "", ""}, NameCase{"one_dot", ".", "", ""},
                      NameCase{"dots_after_folder", "x/..", "", ""}, NameCase{"empty", "", "", ""},
                      NameCase{"blank", " \u3000 ", "", ""},
                      NameCase{"ends_in_slash", "a/", "", ""},
                      NameCase{"ends_in_backslash", "a/b\\", "", ""}),
    label_of<NameCase>);

TEST(BadDayError, QuotesTheDayAsGiven) {
    // The message repeats the rejected text unchanged and adds a sample of the expected form, so a
    // change of wording has to be made here too.
    EXPECT_EQ(bad_day_error("2026/01/05"), "日期目录名无效：2026/01/05（形如2026-10-28）");
}

} // namespace
} // namespace quillmere::results
