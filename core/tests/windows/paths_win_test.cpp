/*
 * Checks where the program keeps its files on Windows and which results folder it picks. The first
 * test compares system_app_paths() with what the system itself reports. The others give
 * results_root() made-up AppPaths under a scratch folder: with a blank setting it walks through
 * the default places, and with a setting of its own it accepts or refuses the text by the Windows
 * rule for absolute paths. Accepted roots on the local disk are then passed to save_result(), so
 * that the accepted text is also proved usable.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "files/files.h"
#include "platform/system.h"
#include "results/commands.h"
#include "results/paths.h"
#include "test_support.h"
#include "win_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using files::path_from_utf8;
using testing::TempDir;
using testing::utf8_of;

// GoogleTest appends this text to the test's name, so labels must be unique within a table and
// hold only letters, digits and underscores.
template <class Case> std::string label_of(const ::testing::TestParamInfo<Case>& info) {
    return info.param.label;
}

TEST(SystemAppPaths, NameTheProgramTheUsersLocalDataAndTheTemporaryFolder) {
    const AppPaths paths = system_app_paths();
    // The name of the test program is fixed here, so renaming its build target breaks this check.
    EXPECT_EQ(path_from_utf8(paths.executable), wintest::program_folder() / L"windows_tests.exe");

    wchar_t* local = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local), S_OK);
    // The shell allocates the string, so it is copied into a path before CoTaskMemFree releases
    // it.
    const fs::path expected_local = fs::path(local) / L"com.quillmere.client";
    CoTaskMemFree(local);
    EXPECT_EQ(path_from_utf8(paths.local_data), expected_local);

    // Without the separator that GetTempPathW ends with, as the other folders come.
    const std::wstring temp = fs::temp_directory_path().native();
    EXPECT_EQ(path_from_utf8(paths.temp).native(),
              temp.ends_with(L'\\') ? temp.substr(0, temp.size() - 1) : temp);
    for (const std::string* text : {&paths.executable, &paths.local_data, &paths.temp}) {
        EXPECT_TRUE(results::is_absolute_path_text(*text, true)) << *text;
    }
}

// The default chain on Windows paths: beside the executable while "output" can be made there,
// else in the local application data, else in the temporary folder.
TEST(DefaultResultsFolder, FollowsTheChainOnWindowsPaths) {
    TempDir scratch;
    const fs::path app = scratch.path() / L"程序 目录";
    fs::create_directories(app);
    AppPaths paths{utf8_of(app / L"quillmere.exe"),
                   utf8_of(scratch.path() / L"Local" / L"com.quillmere.client"),
                   utf8_of(scratch.path() / L"Temp")};

    // An empty setting, a space and the ideographic space U+3000 are used in turn in this test,
    // and each has to count as not set. Taken as a path, a blank would be a relative one and be
    // refused.
    auto beside = results::results_root("", paths);
    ASSERT_TRUE(beside.has_value()) << beside.error();
    EXPECT_EQ(*beside, app / L"output");
    EXPECT_TRUE(fs::is_directory(app / L"output"));
    auto dir = results_dir({""}, paths);
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, utf8_of(app / L"output"));

    // The folder is still empty, so remove() succeeds. A plain file under the same name then keeps
    // the folder from being made, without any change of access rights, and it stays there for the
    // last step too.
    fs::remove(app / L"output");
    testing::write_bytes(app / L"output", "a file where the folder would go");
    auto local = results::results_root(" ", paths);
    ASSERT_TRUE(local.has_value()) << local.error();
    EXPECT_EQ(*local, path_from_utf8(paths.local_data) / L"output");
    EXPECT_TRUE(fs::is_directory(*local));

    // An empty local_data drops that link of the chain. The temporary folder is shared with other
    // programs, and the expected path has a level of its own, "Quillmere", below it.
    paths.local_data.clear();
    auto temp = results::results_root("\u3000", paths);
    ASSERT_TRUE(temp.has_value()) << temp.error();
    EXPECT_EQ(*temp, path_from_utf8(paths.temp) / L"Quillmere" / L"output");
    EXPECT_TRUE(fs::is_directory(*temp));
}

struct RootCase {
    std::string label;
    std::string root; // "<scratch>" stands for the scratch folder's path
    bool accepted;
};

class WindowsRootSetting : public ::testing::TestWithParam<RootCase> {};

// Accepted roots on this machine's disk are saved into, with the files where they belong.
TEST_P(WindowsRootSetting, IsAbsoluteByTheWindowsRule) {
    const auto& c = GetParam();
    TempDir scratch;
    std::string root = c.root;
    // The scratch path is known only at run time, so rows carry a placeholder. The counts 9 and 10
    // are the lengths of "<scratch>" and "<scratch/>"; neither contains the other, so at most one
    // replacement applies to a row.
    if (auto at = root.find("<scratch>"); at != std::string::npos) {
        root.replace(at, 9, scratch.text());
    }
    if (auto at = root.find("<scratch/>"); at != std::string::npos) {
        std::string forward = scratch.text();
        std::ranges::replace(forward, '\\', '/');
        root.replace(at, 10, forward);
    }
    // The AppPaths are empty, so an accepted root cannot owe its success to one of the default
    // places.
    auto folder = results::results_root(root, AppPaths{});
    if (!c.accepted) {
        ASSERT_FALSE(folder.has_value()) << root;
        EXPECT_EQ(folder.error(), "成果文件夹必须是绝对路径：" + root);
        return;
    }
    ASSERT_TRUE(folder.has_value()) << folder.error();
    // The search text has no closing bracket, so it finds both placeholders. The rows that leave
    // here show that a root is judged by its text: \\server\share passes although nothing there
    // can be reached.
    if (c.root.find("<scratch") == std::string::npos) {
        return; // a server or device that this machine has not
    }
    auto saved = save_result({root, "2026-03-07", "结果.txt", "正文", "{}"}, AppPaths{});
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(fs::exists(scratch.path() / L"成果" / L"2026-03-07" / L"结果.txt"))
        << saved->text_path;
}

// "C:成果" depends on the current folder of drive C and "\成果" on the current drive, so neither is
// absolute although each looks rooted. A server name alone, without a share, names no folder
// either.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsRootSetting,
    ::testing::Values(RootCase{"drive_backslashes", "<scratch>\\成果", true},
                      RootCase{"drive_forward_slashes", "<scratch/>/成果", true},
                      RootCase{"verbatim_drive", "\\\\?\\<scratch>\\成果", true},
                      RootCase{"unc_share", "\\\\server\\share\\成果", true},
                      RootCase{"unc_forward_slashes", "//server/share", true},
                      RootCase{"device_path", "\\\\.\\pipe\\quillmere", true},
                      RootCase{"rooted_without_drive", "\\成果", false},
                      RootCase{"forward_rooted_without_drive", "/srv/成果", false},
                      RootCase{"drive_relative", "C:成果", false},
                      RootCase{"bare_drive", "C:", false},
                      RootCase{"relative", "成果\\2026", false},
                      RootCase{"unc_without_share", "\\\\server", false}),
    label_of<RootCase>);

} // namespace
} // namespace quillmere
