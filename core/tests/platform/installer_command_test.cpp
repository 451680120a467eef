/*
 * Checks the text that starts an installer on Windows: the quoting of one argument, and the
 * program and argument string chosen for an installer's path. The second table relies on the first
 * one's rules, because a package path is placed inside the argument string. Only strings are
 * compared; nothing is started.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/installer.h"

namespace quillmere::platform {
namespace {

// Shared by both tables, so any case type used with it needs a label that is valid as a test name.
template <class Case> std::string label_of(const ::testing::TestParamInfo<Case>& info) {
    return info.param.label;
}

struct QuoteCase {
    std::string label;
    std::string argument;
    std::string quoted;
};

class WindowsArgumentQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(WindowsArgumentQuoting, QuotesOnlyWhatTheParserWouldSplitOrStrip) {
    EXPECT_EQ(quote_windows_argument(GetParam().argument), GetParam().quoted);
}

// Backslashes are doubled just where a quote follows them. In a\\"b the two become four and the
// quote gains its own, five in all; a trailing one is doubled so that it can't escape the closing
// quote. An empty argument becomes "", or it would disappear from the command line.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsArgumentQuoting,
    ::testing::Values(
        QuoteCase{"plain_path_unquoted", "C:\\Temp\\setup.exe", "C:\\Temp\\setup.exe"},
        QuoteCase{"space", "C:\\Program Files\\setup.exe", "\"C:\\Program Files\\setup.exe\""},
        QuoteCase{"chinese_and_space", "D:\\下载 目录\\安装.msi", "\"D:\\下载 目录\\安装.msi\""},
        QuoteCase{"tab", "a\tb", "\"a\tb\""}, QuoteCase{"empty", "", "\"\""},
        QuoteCase{"quote_escaped", "say \"hi\"", "\"say \\\"hi\\\"\""},
        QuoteCase{"backslashes_before_quote_doubled", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        QuoteCase{"trailing_backslash_doubled", "C:\\my dir\\", "\"C:\\my dir\\\\\""},
        QuoteCase{"inner_backslashes_kept", "a b\\c\\\\d", "\"a b\\c\\\\d\""}),
    label_of<QuoteCase>);

struct LaunchCase {
    std::string label;
    std::string path;
    InstallerLaunch launch;
};

class PassiveInstallerLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(PassiveInstallerLaunch, StartsTheInstallerKindInPassiveMode) {
    EXPECT_EQ(passive_installer_launch(GetParam().path), GetParam().launch);
}

// The ending decides, in any case: Q.MSI goes to msiexec.exe, while a.msi.exe is run itself. The
// program string stays unquoted even with spaces in it; a package path is quoted when it has them.
INSTANTIATE_TEST_SUITE_P(
    Table, PassiveInstallerLaunch,
    ::testing::Values(
        LaunchCase{"setup_program",
                   "C:\\Users\\李雷\\AppData\\Local\\Temp\\quillmere 4.0.15 setup.exe",
                   {"C:\\Users\\李雷\\AppData\\Local\\Temp\\quillmere 4.0.15 setup.exe", "/P /R"}},
        LaunchCase{"windows_installer_package",
                   "C:\\Users\\李雷\\下载\\quillmere 4.0.15.msi",
                   {"msiexec.exe",
                    "/i \"C:\\Users\\李雷\\下载\\quillmere 4.0.15.msi\" /passive /norestart"}},
        LaunchCase{"package_ending_in_capitals",
                   "C:\\T\\Q.MSI",
                   {"msiexec.exe", "/i C:\\T\\Q.MSI /passive /norestart"}},
        LaunchCase{"msi_inside_the_name_only", "C:\\T\\a.msi.exe", {"C:\\T\\a.msi.exe", "/P /R"}}),
    label_of<LaunchCase>);

} // namespace
} // namespace quillmere::platform
