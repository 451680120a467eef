/*
 * Checks what the folder and save commands ask of a dialog and what they do with its answer. A
 * fake dialog records each request and returns a preset answer, so no window opens and a test can
 * read back the exact title, name and folder it was given. Tables cover the defaults, the
 * suggested names and the start folder. The writing tests then point the answer at a path in a
 * temporary folder, run the save, and compare the result and the bytes on disk, including failures
 * that must leave the old file as it was.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/win_error.h"
#else
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/commands.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::read_bytes;
using quillmere::testing::TempDir;
using quillmere::testing::write_bytes;

class FakeDialogs final : public Dialogs {
public:
    // An empty value stands for a cancelled dialog. It is also the initial state, so tests that
    // look only at the recorded request never cause a file to be written.
    std::optional<std::string> answer;
    std::vector<std::string> folder_titles;
    std::vector<SaveDialogSpec> save_specs;

    std::optional<std::string> pick_folder(const std::string& title) override {
        folder_titles.push_back(title);
        return answer;
    }
    std::optional<std::string> save_file(const SaveDialogSpec& spec) override {
        save_specs.push_back(spec);
        return answer;
    }
};

// The label becomes part of the test's name, where googletest accepts only letters, digits and
// underscores. `blank` says whether the default is expected in place of `given`.
struct DefaultCase {
    std::string label;
    std::string given;
    bool blank;
};

class DialogDefaults : public ::testing::TestWithParam<DefaultCase> {};

// One text goes through both commands, as the folder dialog's title and as the suggested file
// name. Three spaces give both defaults, while "  我的 标题  " stays as it is in the title and gets
// .txt after its trailing spaces in the name.
TEST_P(DialogDefaults, ApplyOnlyToBlankTextsAndOthersPassUntrimmed) {
    const auto& c = GetParam();
    FakeDialogs dialogs;
    ASSERT_TRUE(pick_folder({c.given}, dialogs).has_value());
    ASSERT_TRUE(save_text({c.given, ""}, dialogs).has_value());
    // The counts are asserted before indexing, since reading element 0 of an empty vector would be
    // undefined. They also show that each command asked exactly once.
    ASSERT_EQ(dialogs.folder_titles.size(), 1u);
    ASSERT_EQ(dialogs.save_specs.size(), 1u);
    EXPECT_EQ(dialogs.folder_titles[0], c.blank ? "选择成果文件夹" : c.given);
    EXPECT_EQ(dialogs.save_specs[0].default_name, c.blank ? "续写.txt" : c.given + ".txt");
}

// Blank covers the ideographic space U+3000 as well as ASCII whitespace, but not the zero width
// space U+200B, which counts as text. The settings_title row equals the folder default yet is not
// blank, so its file name must be built from it and not from the save default.
INSTANTIATE_TEST_SUITE_P(
    Table, DialogDefaults,
    ::testing::Values(DefaultCase{"empty", "", true}, DefaultCase{"spaces", "   ", true},
                      DefaultCase{"ideographic_spaces", "\u3000\u3000", true},
                      DefaultCase{"line_breaks_and_tabs", "\t\r\n", true},
                      DefaultCase{"settings_title", "选择成果文件夹", false},
                      DefaultCase{"spaces_around_text", "  我的 标题  ", false},
                      DefaultCase{"zero_width_space_is_text", "\u200b", false}),
    [](const auto& info) { return info.param.label; });

TEST(PickFolder, AnswersTheChosenPathOrNullWhenCancelled) {
    FakeDialogs dialogs;
    dialogs.answer = "/home/u/我的 成果";
    EXPECT_EQ(pick_folder({"t"}, dialogs).value(), "/home/u/我的 成果");
    dialogs.answer.reset();
    // Cancelling is a success that carries no path: the outer value is present and the optional
    // inside it is empty. Callers have to tell this apart from an error.
    EXPECT_EQ(pick_folder({"t"}, dialogs).value(), std::nullopt);
}

struct SuggestedNameCase {
    std::string label;
    std::string given;
    std::string shown;
};

class SaveTextSuggestedName : public ::testing::TestWithParam<SuggestedNameCase> {};

// The dialog's name box must not choose the folder (Enter would save there) nor drop the only
// file type's ending.
TEST_P(SaveTextSuggestedName, IsTheBaseNameWithTheTxtEnding) {
    FakeDialogs dialogs;
    ASSERT_TRUE(save_text({GetParam().given, "x"}, dialogs).has_value());
    ASSERT_EQ(dialogs.save_specs.size(), 1u);
    EXPECT_EQ(dialogs.save_specs[0].default_name, GetParam().shown);
}

// Both slash and backslash separate folders on every platform, so "a/b\c.txt" becomes "c.txt".
// Only .txt, in either case, counts as the ending: "NOTES.TXT" stays, but "win.ini" turns into
// "win.ini.txt". When the last part is empty, is "..", or is blank, the default name is used.
// Otherwise its spaces are kept.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveTextSuggestedName,
    ::testing::Values(SuggestedNameCase{"page_name", "quillmerev4-093015.txt",
                                        "quillmerev4-093015.txt"},
                      SuggestedNameCase{"absolute_path", "/etc/cron.d/job.txt", "job.txt"},
                      SuggestedNameCase{"mixed_separators", "a/b\\c.txt", "c.txt"},
                      SuggestedNameCase{"windows_path", "C:\\Windows\\win.ini", "win.ini.txt"},
                      SuggestedNameCase{"no_ending", "report", "report.txt"},
                      SuggestedNameCase{"other_ending", "notes.md", "notes.md.txt"},
                      SuggestedNameCase{"upper_case_ending", "NOTES.TXT", "NOTES.TXT"},
                      SuggestedNameCase{"only_a_folder", "/tmp/", "续写.txt"},
                      SuggestedNameCase{"parent_folder", "a/..", "续写.txt"},
                      SuggestedNameCase{"blank_base_name", "a/\u3000", "续写.txt"},
                      SuggestedNameCase{"untrimmed", "dir/ 我的 ", " 我的 .txt"}),
    [](const auto& info) { return info.param.label; });

TEST(SaveText, ShowsTheFixedTitleFileTypeAndExtension) {
    FakeDialogs dialogs;
    ASSERT_TRUE(save_text({"quillmerev4-093015.txt", "x"}, dialogs).has_value());
    ASSERT_EQ(dialogs.save_specs.size(), 1u);
    const SaveDialogSpec& spec = dialogs.save_specs[0];
    EXPECT_EQ(spec.title, "保存续写结果");
    EXPECT_EQ(spec.default_name, "quillmerev4-093015.txt");
    ASSERT_EQ(spec.types.size(), 1u);
    EXPECT_EQ(spec.types[0].name, "文本文件");
    EXPECT_EQ(spec.types[0].patterns, std::vector<std::string>{"*.txt"});
    EXPECT_EQ(spec.default_extension, "txt");
}

#ifdef _WIN32
// The start folder has to be absolute by the platform's own rules, and a path without a drive is
// not absolute on Windows, hence two values.
const std::string kFolder = "C:\\Users\\u\\output";
#else
const std::string kFolder = "/home/u/output";
#endif

// `title` and `start_folder` are what the caller passes, with nullopt for an argument left out. An
// empty `shown_folder` means the dialog is given no folder to start in.
struct SaveDialogCase {
    std::string label;
    std::optional<std::string> title;
    std::optional<std::string> start_folder;
    std::string shown_title;
    std::string shown_folder;
};

class SaveTextTitleAndFolder : public ::testing::TestWithParam<SaveDialogCase> {};

TEST_P(SaveTextTitleAndFolder, AreTheCallersOrTheDefaults) {
    const auto& c = GetParam();
    FakeDialogs dialogs;
    ASSERT_TRUE(save_text({"a.txt", "x", c.title, c.start_folder}, dialogs).has_value());
    ASSERT_EQ(dialogs.save_specs.size(), 1u);
    EXPECT_EQ(dialogs.save_specs[0].title, c.shown_title);
    EXPECT_EQ(dialogs.save_specs[0].start_folder, c.shown_folder);
}

// Title and folder are treated differently: a title with text keeps its leading space, while a
// folder loses the spaces around it. A blank value of either kind counts as left out, including a
// title made of an ideographic space and a plain one.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveTextTitleAndFolder,
    ::testing::Values(SaveDialogCase{"neither", std::nullopt, std::nullopt, "保存续写结果", ""},
                      SaveDialogCase{"own_title_untrimmed", " 导出为一个文件", std::nullopt,
                                     " 导出为一个文件", ""},
                      SaveDialogCase{"blank_title", "　 ", std::nullopt, "保存续写结果", ""},
                      SaveDialogCase{"start_folder_trimmed", std::nullopt, " " + kFolder + " ",
                                     "保存续写结果", kFolder},
                      SaveDialogCase{"blank_start_folder", std::nullopt, "  ", "保存续写结果", ""}),
    [](const auto& info) { return info.param.label; });

TEST(SaveText, RefusesARelativeStartFolderWithoutADialog) {
    FakeDialogs dialogs;
    auto saved = save_text({"a.txt", "x", std::nullopt, "output"}, dialogs);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "起始文件夹必须是绝对路径：output");
    // The refusal must come before the dialog opens, so that nobody picks a file for a save that
    // cannot go ahead.
    EXPECT_TRUE(dialogs.save_specs.empty());
}

class SaveTextWriting : public ::testing::Test {
protected:
    TempDir tmp;
    FakeDialogs dialogs;
};

TEST_F(SaveTextWriting, CancelWritesNothing) {
    auto saved = save_text({"a.txt", "content"}, dialogs);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(*saved, std::nullopt);
    EXPECT_TRUE(quillmere::testing::names_in(tmp.path()).empty());
}

// The marker in `before` differs from an empty string, so a case could also start from an existing
// file of zero length.
struct WriteCase {
    std::string label;
    std::string before; // existing content, or "<none>"
    std::string content;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base.
class SaveTextContent : public SaveTextWriting, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(SaveTextContent, ReplacesTheWholeFileWithTheExactBytes) {
    const auto& c = GetParam();
    const fs::path file = tmp.path() / "续写 结果.txt";
    if (c.before != "<none>") {
        write_bytes(file, c.before);
    }
    dialogs.answer = file.string();
    // The suggested name is left blank because only the dialog's answer decides where the text
    // goes.
    auto saved = save_text({"", c.content}, dialogs);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(*saved, file.string());
    EXPECT_EQ(read_bytes(file), c.content);
}

// In shorter_over_longer, 5000 bytes give way to a single character, so any tail of the old
// content would show. The mixed line endings in new_file catch a write in text mode, which on
// Windows would turn "\n" into "\r\n".
INSTANTIATE_TEST_SUITE_P(Table, SaveTextContent,
                         ::testing::Values(WriteCase{"new_file", "<none>", "第一行\r\n第二行\n"},
                                           WriteCase{"empty_content", "<none>", ""},
                                           WriteCase{"shorter_over_longer", std::string(5000, 'x'),
                                                     "短"},
                                           WriteCase{"empty_over_existing", "old", ""}),
                         [](const auto& info) { return info.param.label; });

#ifndef _WIN32
// POSIX permission bits; Windows has access lists instead.
TEST_F(SaveTextWriting, KeepsThePermissionsOfTheFileItReplaces) {
    // A new file usually gets wider permissions than 0600. If the save swaps in a fresh file, it
    // must carry the old mode over, or a private text would become readable to others.
    const fs::path file = tmp.path() / "private.txt";
    write_bytes(file, "old");
    ::chmod(file.c_str(), 0600);
    dialogs.answer = file.string();
    ASSERT_TRUE(save_text({"", "new"}, dialogs).has_value());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_bytes(file), "new");
}

TEST_F(SaveTextWriting, FolderWithoutWriteAccessFailsNamingThePath) {
    // Mode 0555 lets the folder be entered and listed but allows no new entry in it.
    const fs::path locked = tmp.path() / "locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    const fs::path file = locked / "a.txt";
    dialogs.answer = file.string();
    // Root is not bound by permission bits, so the save has to run without that privilege for the
    // refusal to happen. The lambda turns either outcome into a string that can be compared
    // outside.
    const std::string answer = quillmere::testing::run_unprivileged([&] {
        auto saved = save_text({"", "x"}, dialogs);
        return saved ? std::string("saved") : saved.error();
    });
    EXPECT_EQ(answer, "写入失败（" + file.string() + "）：Permission denied");
    EXPECT_FALSE(fs::exists(file));
}
#endif

TEST_F(SaveTextWriting, MissingFolderFailsNamingThePath) {
    // The folder "gone" is never created. The save must report that instead of creating it.
    const fs::path file = tmp.path() / "gone" / "a.txt";
    dialogs.answer = file.string();
    auto saved = save_text({"", "x"}, dialogs);
    ASSERT_FALSE(saved.has_value());
#ifdef _WIN32
    const std::string cause = platform::windows_error_text(ERROR_PATH_NOT_FOUND);
#else
    const std::string cause = "No such file or directory";
#endif
    EXPECT_EQ(saved.error(), "写入失败（" + file.string() + "）：" + cause);
}

// Links and a mounted small disk are this platform's; Windows replaces with ReplaceFileW.
#ifndef _WIN32
TEST_F(SaveTextWriting, AChosenLinkStaysALinkToTheReplacedFile) {
    // Renaming a new file onto the link's own path would replace the link and leave the target
    // old. The test therefore checks that the link survives, that the target has the new bytes,
    // and that no other file remains in the folder.
    const fs::path target = tmp.path() / "target.txt";
    const fs::path link = tmp.path() / "link.txt";
    write_bytes(target, "old");
    fs::create_symlink(target, link);
    dialogs.answer = link.string();
    ASSERT_TRUE(save_text({"", "new"}, dialogs).has_value());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_EQ(quillmere::testing::names_in(tmp.path()),
              (std::vector<std::string>{"link.txt", "target.txt"}));
}

// A file system with room for some bytes only, mounted for the test (a tmpfs of a fixed size).
TEST_F(SaveTextWriting, AFullDiskLeavesTheOldFileWholeAndNoTemporary) {
    const fs::path disk = tmp.path() / "disk";
    fs::create_directories(disk);
    // Mounting needs root, and the check for it comes first so that mount is not even tried
    // without it. A machine that refuses the mount skips the test instead of failing it.
    if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system: " << std::strerror(errno);
    }
    const fs::path file = disk / "export.txt";
    // The 20000 old bytes fit into the 64k disk (65536 bytes). The 100000 new ones would not fit
    // even if the old file were removed first.
    const std::string old(20000, 'o');
    write_bytes(file, old);
    dialogs.answer = file.string();
    auto saved = save_text({"", std::string(100000, 'n')}, dialogs);
    // Everything needed from the disk is read before it is unmounted, and the assertions follow
    // the unmount. A failed ASSERT returns at once and would otherwise leave the disk mounted
    // inside the temporary folder.
    const std::string left = read_bytes(file);
    const auto names = quillmere::testing::names_in(disk);
    ::umount2(disk.c_str(), MNT_DETACH);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "写入失败（" + file.string() + "）：No space left on device");
    EXPECT_EQ(left.size(), old.size());
    EXPECT_EQ(left, old);
    EXPECT_EQ(names, std::vector<std::string>{"export.txt"});
}

#endif

} // namespace
} // namespace quillmere
