/*
 * Runs the save, list and read commands against real files in a scratch folder and compares both
 * what they return and what is left on disk. Most tests go through ResultsInChineseFolder, which
 * names a results folder but does not create it, so a test can also see whether a command made it.
 * Files that the commands would not write themselves are placed with put() or the Windows API
 * before the call. Failures are checked by their text, because callers receive errors as messages;
 * the table at the end holds the refusals that must come before anything touches the disk.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "files/files.h"
#include "platform/win_error.h"
#include "results/commands.h"
#include "test_support.h"
#include "text/unicode.h"
#include "win_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using files::path_from_utf8;
using testing::names_in;
using testing::read_bytes;
using testing::TempDir;
using testing::utf8_of;
using testing::write_bytes;

template <class Case> std::string label_of(const ::testing::TestParamInfo<Case>& info) {
    return info.param.label;
}

// A results folder whose name has Chinese characters and a space.
class ResultsInChineseFolder : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and each of the next ones is derived
    // from those above it, so the order has to stay.
    TempDir scratch;
    fs::path root = scratch.path() / L"小说 成果";
    std::string root_text = utf8_of(root);
    AppPaths paths{utf8_of(scratch.path() / L"app" / L"quillmere.exe"), "", scratch.text()};

    // Creates the missing folders first, so a single call can set up a day and a file in it. The
    // bytes go in unchecked, which lets tests store broken UTF-8 or names that a save would not
    // produce.
    void put(const fs::path& relative, std::string_view bytes) {
        fs::create_directories((root / relative).parent_path());
        write_bytes(root / relative, bytes);
    }
};

TEST_F(ResultsInChineseFolder, SaveListAndReadRoundTripWithBackslashPaths) {
    // Both kinds of line ending are in the text, so the byte comparison below fails if saving
    // translates either of them.
    const std::string text = "第一行\r\n第二行\n【】";
    const std::string meta = R"({"generation":{"completion_tokens":42}})";
    auto saved = save_result({root_text, "2026-03-07", "章节 七.txt", text, meta}, paths);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->dir, root_text + "\\2026-03-07");
    EXPECT_EQ(saved->text_path, root_text + "\\2026-03-07\\章节 七.txt");
    EXPECT_EQ(saved->meta_path, root_text + "\\2026-03-07\\章节 七.meta.json");
    // The exact list also shows that no temporary file stays behind after a save.
    EXPECT_EQ(names_in(root / L"2026-03-07"),
              (std::vector<std::string>{"章节 七.meta.json", "章节 七.txt"}));
    EXPECT_EQ(read_bytes(root / L"2026-03-07" / L"章节 七.txt"), text);

    auto days = list_results({root_text}, paths);
    ASSERT_TRUE(days.has_value()) << days.error();
    ASSERT_EQ(days->size(), 1u);
    EXPECT_EQ((*days)[0].day, "2026-03-07");
    ASSERT_EQ((*days)[0].files.size(), 1u);
    const ResultFile& file = (*days)[0].files[0];
    EXPECT_EQ(file.name, "章节 七.txt");
    // Characters are counted, not bytes, and line endings count too: 3 + 2 for the first line with
    // \r\n, 3 + 1 for the second with \n, and 2 brackets make 11. The same text takes 27 bytes in
    // UTF-8.
    EXPECT_EQ(file.chars, 11u);
    EXPECT_TRUE(file.has_meta);
    // The number comes from generation.completion_tokens in the metadata saved above.
    EXPECT_EQ(file.tokens, 42u);

    auto content = read_result({root_text, "2026-03-07", "章节 七.txt"}, paths);
    ASSERT_TRUE(content.has_value()) << content.error();
    EXPECT_EQ(content->text, text);
    EXPECT_EQ(content->meta, meta);
}

TEST_F(ResultsInChineseFolder, SecondSaveReplacesBothFilesAndLeavesNoTemporaryFile) {
    // "a" and "a.txt" name the same result: the ending is added when it is missing, so the second
    // call replaces the first one's files instead of adding a pair.
    ASSERT_TRUE(save_result({root_text, "2026-03-07", "a", "旧", "{}"}, paths).has_value());
    ASSERT_TRUE(save_result({root_text, "2026-03-07", "a.txt", "新", "[]"}, paths).has_value());
    EXPECT_EQ(names_in(root / L"2026-03-07"), (std::vector<std::string>{"a.meta.json", "a.txt"}));
    EXPECT_EQ(read_bytes(root / L"2026-03-07" / L"a.txt"), "新");
    EXPECT_EQ(read_bytes(root / L"2026-03-07" / L"a.meta.json"), "[]");
}

TEST_F(ResultsInChineseFolder, SaveWaitsForAReaderThatHoldsTheResultOpen) {
    ASSERT_TRUE(save_result({root_text, "2026-03-07", "a.txt", "旧", "{}"}, paths).has_value());
    const fs::path day = root / L"2026-03-07";
    HANDLE reader = CreateFileW((day / L"a.txt").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    auto saving = std::async(std::launch::async, [&] {
        return save_result({root_text, "2026-03-07", "a.txt", "新", "{}"}, paths);
    });
    // Once the new text is in its temporary file the save goes for the held one; let it find
    // the file held before the reader lets go.
    testing::poll_until([&] {
        // The first save left two names in the folder, so a third one is the new save's temporary
        // file. The second condition ends the polling if the save is already over and its
        // temporary file was never seen.
        return names_in(day).size() > 2 ||
               saving.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // The save has to outlast this pause. If it gave up on the held file sooner, the result
    // checked below would be an error.
    saving.wait_for(std::chrono::milliseconds(200));
    // The handle is closed before get(): the other way round, this thread would wait for a save
    // that is itself waiting for the handle.
    CloseHandle(reader);
    auto saved = saving.get();
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(read_bytes(day / L"a.txt"), "新");
    EXPECT_EQ(names_in(day), (std::vector<std::string>{"a.meta.json", "a.txt"}));
}

TEST_F(ResultsInChineseFolder, ListingSkipsWhatIsNoResultAndOrdersNewestFirst) {
    put(L"2026-03-06/b.txt", "昨天");
    put(L"2026-03-07/a.txt", "abc");
    // 12.5 is no whole number of tokens, so the file is reported as having metadata but without a
    // token count.
    put(L"2026-03-07/a.meta.json", R"({"generation":{"completion_tokens":12.5}})");
    // Text that is not valid UTF-8 does not hide the file; it is listed with 0 characters.
    put(L"2026-03-07/b.txt", "\xff\xfe not UTF-8");
    put(L"2026-03-07/c.TXT", "upper-case ending");
    put(L"2026-03-07/only.meta.json", "{}");
    // This day has metadata but no text. It is left out altogether, not listed as an empty day,
    // which is why only two days are expected.
    put(L"2026-03-08/only.meta.json", "{}");
    put(L"2026-3-9/x.txt", "bad day name");
    put(L"笔记/x.txt", "not a day");
    put(L"loose.txt", "loose file");
    // A folder is no result even when its name ends in .txt.
    fs::create_directories(root / L"2026-03-07" / L"folder.txt");

    auto days = list_results({root_text}, paths);
    ASSERT_TRUE(days.has_value()) << days.error();
    ASSERT_EQ(days->size(), 2u);
    EXPECT_EQ((*days)[0].day, "2026-03-07");
    ASSERT_EQ((*days)[0].files.size(), 2u);
    // b.txt is expected ahead of a.txt, and it is also the later written of the two. Keep the
    // order of the put() calls above when adding files.
    EXPECT_EQ((*days)[0].files[0].name, "b.txt");
    EXPECT_EQ((*days)[0].files[0].chars, 0u);
    EXPECT_FALSE((*days)[0].files[0].has_meta);
    EXPECT_EQ((*days)[0].files[1].name, "a.txt");
    EXPECT_EQ((*days)[0].files[1].chars, 3u);
    EXPECT_TRUE((*days)[0].files[1].has_meta);
    EXPECT_EQ((*days)[0].files[1].tokens, std::nullopt);
    EXPECT_EQ((*days)[1].day, "2026-03-06");
    EXPECT_EQ((*days)[1].files[0].chars, 2u);
}

TEST_F(ResultsInChineseFolder, ListingSkipsANameWithALoneSurrogate) {
    // This also creates the day's folder, which CreateFileW below needs but would not make.
    put(L"2026-03-07/a.txt", "x");
    // Made through the wide API: std::filesystem cannot convert such a name.
    const std::wstring bad = (root / L"2026-03-07").native() + L"\\b" + wchar_t(0xD800) + L".txt";
    HANDLE file = CreateFileW(bad.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // NTFS holds any UTF-16 name; Wine's Unix file systems refuse this one.
        GTEST_SKIP() << "this file system cannot hold a name with a lone surrogate";
    }
    CloseHandle(file);
    auto days = list_results({root_text}, paths);
    ASSERT_TRUE(days.has_value()) << days.error();
    ASSERT_EQ(days->size(), 1u);
    // A high surrogate without its partner has no UTF-8 form, so the name could not be returned as
    // text. Only that file is dropped; the rest of the day is still listed.
    ASSERT_EQ((*days)[0].files.size(), 1u);
    EXPECT_EQ((*days)[0].files[0].name, "a.txt");
}

TEST_F(ResultsInChineseFolder, MissingFolderListsEmptyAndAFileInItsPlaceIsAnError) {
    auto empty = list_results({root_text}, paths);
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_TRUE(empty->empty());
    // Listing must not create the folder it looks for. The next step depends on this as well,
    // since it puts a plain file at the same path.
    EXPECT_FALSE(fs::exists(root));

    write_bytes(root, "not a folder");
    auto refused = list_results({root_text}, paths);
    ASSERT_FALSE(refused.has_value());
    // Only the beginning is compared, because the system's description that follows depends on the
    // language of Windows.
    EXPECT_TRUE(refused.error().starts_with("读目录失败（" + root_text + "）："))
        << refused.error();
}

TEST_F(ResultsInChineseFolder, ReadingAMissingResultNamesItsBackslashPath) {
    auto missing = read_result({root_text, "2026-03-07", "无.txt"}, paths);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("读取失败（" + root_text + "\\2026-03-07\\无.txt）："))
        << missing.error();
}

TEST_F(ResultsInChineseFolder, FailuresCarryTheSystemsOwnDescription) {
    write_bytes(scratch.path() / L"占位", "a file where the results folder would go");
    const std::string blocked = utf8_of(scratch.path() / L"占位");
    auto no_folder = save_result({blocked, "2026-03-07", "a.txt", "x", "{}"}, paths);
    ASSERT_FALSE(no_folder.has_value());
    const std::string head = "建目录失败（" + blocked + "\\2026-03-07）：";
    ASSERT_TRUE(no_folder.error().starts_with(head)) << no_folder.error();
    // Something must follow the fixed beginning, and it must be valid UTF-8 whatever language the
    // system's message is in.
    EXPECT_GT(no_folder.error().size(), head.size());
    EXPECT_TRUE(text::is_valid_utf8(no_folder.error()));

    // A folder now occupies the name of the text file. This failure has a fixed error code, so the
    // whole message can be compared.
    fs::create_directories(root / L"2026-03-07" / L"a.txt");
    auto no_file = save_result({root_text, "2026-03-07", "a.txt", "x", "{}"}, paths);
    ASSERT_FALSE(no_file.has_value());
    EXPECT_EQ(no_file.error(), "写入失败（" + root_text + "\\2026-03-07\\a.txt）：" +
                                   std::make_error_code(std::errc::is_a_directory).message());
    // Only the folder is left: the failed save removed its temporary file and wrote no metadata
    // for a text that was never stored.
    EXPECT_EQ(names_in(root / L"2026-03-07"), std::vector<std::string>{"a.txt"});

    // Neither failure above has to produce this error, so its description is checked directly.
    const std::string denied = platform::windows_error_text(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(text::is_valid_utf8(denied) && !denied.empty()) << denied;
}

TEST_F(ResultsInChineseFolder, LeftoversOfKilledSavesGoAndOthersStay) {
    ASSERT_TRUE(save_result({root_text, "2026-03-07", "a.txt", "x", "{}"}, paths).has_value());
    const fs::path day = root / L"2026-03-07";
    // The first number in a temporary file's name is the id of the process that wrote it. Here it
    // belongs to a process that has ended, so nobody will finish or remove the file.
    const std::string dead =
        ".quillmere-" + std::to_string(testing::dead_process_id()) + "-1-7.tmp";
    write_bytes(day / files::path_from_utf8(dead), "left by a killed save");
    const std::string own = ".quillmere-" + std::to_string(GetCurrentProcessId()) + "-1-7.tmp";
    write_bytes(day / files::path_from_utf8(own), "a save of this process, still running");
    // The beginning and the ending fit, but there is no process id between them, so the clean-up
    // must leave this file alone.
    write_bytes(day / L".quillmere-notes.tmp", "not a temporary of a save");

    // The clean-up is a side effect of listing. The leftovers were written after the save, so the
    // save cannot have removed them.
    ASSERT_TRUE(list_results({root_text}, paths).has_value());
    // Digits sort before letters: this process's own temporary comes first.
    EXPECT_EQ(names_in(day),
              (std::vector<std::string>{own, ".quillmere-notes.tmp", "a.meta.json", "a.txt"}));
}

TEST_F(ResultsInChineseFolder, ATextBeyondTheReadLimitIsRefusedWhole) {
    put(L"2026-03-07/big.txt", "");
    HANDLE file = CreateFileW((root / L"2026-03-07" / L"big.txt").c_str(), GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    // 64 << 20 is 67,108,864 bytes, so with one more this is the smallest size over the limit.
    // Moving the end of the file gets there without writing that much data.
    size.QuadPart = (std::int64_t{64} << 20) + 1;
    ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);

    auto read = read_result({root_text, "2026-03-07", "big.txt"}, paths);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(),
              "读取失败（" + root_text + "\\2026-03-07\\big.txt）：文本大于 64 MiB，不读取");
    auto days = list_results({root_text}, paths);
    ASSERT_TRUE(days.has_value()) << days.error();
    ASSERT_EQ(days->size(), 1u);
    // The listing does not fail over such a file: it still shows it, with 0 characters, just as it
    // does a text that is not UTF-8.
    EXPECT_EQ((*days)[0].files.at(0).chars, 0u);
}

struct RefusalCase {
    std::string label;
    std::string command; // "save" or "read"
    std::string root;    // "<root>" stands for the results folder
    std::string day;
    std::string name;
    std::string error;
};

class RefusalsOnWindows : public ResultsInChineseFolder,
                          public ::testing::WithParamInterface<RefusalCase> {};

// The same texts as on every other platform; nothing is created.
TEST_P(RefusalsOnWindows, AnswerTheSameTextsAndTouchNothing) {
    const auto& c = GetParam();
    // The placeholder counts only as the whole field; any other root is passed on exactly as the
    // row has it, with its spaces.
    const std::string given = c.root == "<root>" ? root_text : c.root;
    const std::string error = c.command == "save"
                                  ? save_result({given, c.day, c.name, "x", "{}"}, paths).error()
                                  : read_result({given, c.day, c.name}, paths).error();
    EXPECT_EQ(error, c.error);
    // The fixture never creates the root, so its absence shows that the arguments were refused
    // before any folder was made. The check on "app" shows that a bad root is not quietly replaced
    // by the default folder beside the executable.
    EXPECT_FALSE(fs::exists(root));
    EXPECT_FALSE(fs::exists(scratch.path() / L"app"));
}

// "2026\01\05" has the right length and digits and fails only by its separators. "子目录\" leaves no
// file name after its last backslash. The root " C:成果 " comes back in the message without its
// outer spaces, so it is trimmed before it is judged. "a.TXT" is refused because the ending is
// compared with case, as in the listing.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusalsOnWindows,
    ::testing::Values(RefusalCase{"save_short_day", "save", "<root>", "2026-1-05", "a.txt",
                                  "日期目录名无效：2026-1-05（形如2026-10-28）"},
                      RefusalCase{"save_backslashed_day", "save", "<root>", "2026\\01\\05", "a.txt",
                                  "日期目录名无效：2026\\01\\05（形如2026-10-28）"},
                      RefusalCase{"save_two_dots", "save", "<root>", "2026-03-07", "..",
                                  "文件名无效"},
                      RefusalCase{"save_backslash_folder_only", "save", "<root>", "2026-03-07",
                                  "子目录\\", "文件名无效"},
                      RefusalCase{"save_relative_root", "save", "成果", "2026-03-07", "a.txt",
                                  "成果文件夹必须是绝对路径：成果"},
                      RefusalCase{"save_drive_relative_root", "save", " C:成果 ", "2026-03-07",
                                  "a.txt", "成果文件夹必须是绝对路径：C:成果"},
                      RefusalCase{"read_bad_day", "read", "<root>", "2026-3-07", "a.txt",
                                  "日期目录名无效：2026-3-07（形如2026-10-28）"},
                      RefusalCase{"read_backslash_traversal", "read", "<root>", "2026-03-07",
                                  "..\\a.txt", "非法文件名：..\\a.txt"},
                      RefusalCase{"read_slash_traversal", "read", "<root>", "2026-03-07",
                                  "../a.txt", "非法文件名：../a.txt"},
                      RefusalCase{"read_drive_path", "read", "<root>", "2026-03-07", "C:\\a.txt",
                                  "非法文件名：C:\\a.txt"},
                      RefusalCase{"read_upper_case_ending", "read", "<root>", "2026-03-07", "a.TXT",
                                  "只认 .txt：a.TXT"},
                      RefusalCase{"read_rooted_without_drive", "read", "\\成果", "2026-03-07",
                                  "a.txt", "成果文件夹必须是绝对路径：\\成果"}),
    label_of<RefusalCase>);

} // namespace
} // namespace quillmere
