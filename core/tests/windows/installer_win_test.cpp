/*
 * Checks how an argument is quoted for a Windows command line and how the passive installer is
 * started. The quoting is proved by parsing it back. The start is proved with a stand-alone
 * program that records its command line and is copied to the installer's path, so nothing is
 * installed.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/installer.h"
#include "platform/win_error.h"
#include "test_support.h"
#include "text/wide.h"
#include "win_support.h"

namespace quillmere::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::utf8_of;

// The quoting read back by the system's own parser.
TEST(WindowsArgumentQuoting, IsReadBackUnchangedByCommandLineToArgvW) {
    // The hard cases are quotes and backslashes: in "C:\my dir\" an undoubled last backslash would
    // escape the closing quote. The empty argument must stay an argument and not vanish.
    const std::vector<std::string> arguments = {"C:\\Program Files\\Quillmere\\setup.exe",
                                                "D:\\下载 目录\\安装.msi",
                                                "",
                                                "a\tb",
                                                "say \"hi\"",
                                                "a\\\\\"b",
                                                "C:\\my dir\\",
                                                "\\\\server\\share\\a b\\",
                                                "100% & more"};
    for (const std::string& argument : arguments) {
        // A program name goes first because CommandLineToArgvW parses the first item by different
        // rules.
        const std::wstring line = L"program.exe " + text::to_wide(quote_windows_argument(argument));
        int count = 0;
        wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(parsed, nullptr);
        // More than two items would mean that the argument was split; fewer would make parsed[1]
        // invalid.
        ASSERT_EQ(count, 2) << argument;
        EXPECT_EQ(text::to_utf8(parsed[1]), argument);
        // The array and its strings are one block, released by a single call.
        LocalFree(parsed);
    }
}

TEST(PassiveInstallerStart, RunsTheSetupProgramInPassiveMode) {
    TempDir scratch;
    // Spaces, parentheses and Chinese characters put the quoting and the conversion to wide text
    // to the test.
    const fs::path folder = scratch.path() / L"安装 程序 (4.0.15)";
    fs::create_directories(folder);
    const fs::path installer = folder / L"quillmere 4.0.15 setup.exe";
    fs::copy_file(wintest::record_args_program(), installer);
    const fs::path record = scratch.path() / L"record.txt";
    // Set before the start, as the program may write its record as soon as it runs.
    wintest::record_into(record);

    auto started = start_passive_installer(utf8_of(installer));
    ASSERT_TRUE(started.has_value()) << started.error();
    auto recorded = wintest::wait_for_record(record);
    ASSERT_TRUE(recorded.has_value()) << "the installer was not started";
    EXPECT_EQ(recorded->arguments, (std::vector<std::string>{"/P", "/R"}));
    int count = 0;
    wchar_t** parsed = CommandLineToArgvW(text::to_wide(recorded->command_line).c_str(), &count);
    ASSERT_GE(count, 1);
    // The arguments alone would not show whether the path was quoted; the first item equals the
    // full path only if its spaces did not split it.
    EXPECT_EQ(fs::path(parsed[0]), installer) << recorded->command_line;
    LocalFree(parsed);
}

TEST(PassiveInstallerStart, AMissingInstallerIsTheSystemsDescription) {
    TempDir scratch;
    auto started = start_passive_installer(utf8_of(scratch.path() / L"没有 setup.exe"));
    ASSERT_FALSE(started.has_value());
    // Either text is accepted, so the test does not depend on which of the two codes the system
    // reports.
    EXPECT_TRUE(started.error() == windows_error_text(ERROR_FILE_NOT_FOUND) ||
                started.error() == windows_error_text(ERROR_PATH_NOT_FOUND))
        << started.error();
}

} // namespace
} // namespace quillmere::platform
