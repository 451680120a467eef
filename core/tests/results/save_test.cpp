/*
 * Runs save_result on real folders and checks the answered paths, the bytes on disk and the
 * complete list of names in the day folder, which also exposes stray temporary files. A save first
 * checks day, name and root, then makes the day folder, then puts a text and its metadata in place
 * as a pair. The failure tests block one of these steps and require the exact message and an
 * unharmed folder. Others tie saving to read_result, list_results and results_dir, which have to
 * agree with it on limits, leftovers and the default folder. The full-disk and fallback tests need
 * root and are skipped without it.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app_paths.h"
#include "files/files.h"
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

    // The results folder is deliberately not made here: a save has to create it, and the refusal
    // tests check that it is still absent.
    SaveResult() { fs::create_directories(tmp.path() / "app"); }

    // The defaults form a valid request, so a test spells out just the part it is about.
    std::expected<SavedResult, std::string> save(const std::string& name,
                                                 const std::string& content = "text",
                                                 const std::string& meta = "{}",
                                                 const std::string& day = "2026-03-07") {
        return save_result({root.string(), day, name, content, meta}, paths);
    }
};

TEST_F(SaveResult, WritesBothTextsUnchangedIntoTheDayFolder) {
    // Mixed line endings, quotes and multi-byte characters would reveal newline conversion or
    // escaping on the way to the disk.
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

// Both names come from one stem, so the text and its metadata stay findable from each other.
TEST_P(SaveResultNames, DeriveBothFilesFromTheCleanedStem) {
    const auto& c = GetParam();
    auto saved = save(c.name);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    const fs::path day = root / "2026-03-07";
    EXPECT_EQ(saved->text_path, (day / c.text_file).string());
    EXPECT_EQ(saved->meta_path, (day / c.meta_file).string());
    // The expected list is in sorted order: after the same stem, ".meta.json" comes before ".txt".
    EXPECT_EQ(names_in(day), (std::vector<std::string>{c.meta_file, c.text_file}));
}

// Both kinds of slash separate folders and the last part is kept, so "a/b\c.txt" becomes "c.txt".
// Repeated endings are removed before one is added back, which turns "x.txt.txt" into "x.txt". The
// name ".txt" leaves an empty stem and is still accepted.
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

// All checks come before the first change to the disk, so a refused save leaves no empty folder
// behind.
TEST_P(SaveResultRefusals, AnswerTheFirstFailedCheckAndTouchNothing) {
    const auto& c = GetParam();
    const std::string given_root = c.root == "<root>" ? root.string() : c.root;
    auto saved = save_result({given_root, c.day, c.name, "text", "{}"}, paths);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), c.error);
    EXPECT_FALSE(fs::exists(root));
    // A refused root must not lead to a save in the default folder either.
    EXPECT_FALSE(fs::exists(tmp.path() / "app" / "output"));
}

// The order is day, name, root: "results", "bad" and ".." are all wrong, and the day is reported.
// The name "a/" has nothing after its last separator, and the ideographic space U+3000 counts as
// blank. The root is trimmed before it is judged, so the message quotes "\results" without the
// spaces around it.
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

// A result is saved only when it can be read back whole.
TEST_F(SaveResult, SavesWhatReadResultReadsBackAndRefusesMore) {
    // The limit itself is allowed. Taking it from the constant keeps the test in step when the
    // limit changes, though the messages below spell out 64 MiB and 4 MiB.
    const std::string largest(files::kTextReadLimit, 'a');
    auto saved = save("largest.txt", largest);
    ASSERT_TRUE(saved) << saved.error();
    auto read = read_result({root.string(), "2026-03-07", "largest.txt"}, paths);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->text.size(), largest.size());

    // Each entry is one byte over a single limit with the other part valid, so the message shows
    // which limit was applied.
    const struct {
        std::string name, content, meta, error;
    } refused[] = {
        {"text.txt", largest + "b", "{}",
         "文本大于 64 MiB，不能存为成果（成果只能读回 64 MiB 以内的文本）"},
        {"meta.txt", "text", std::string(files::kMetaReadLimit + 1, ' '),
         "元数据大于 4 MiB，不能存为成果"},
    };
    for (const auto& c : refused) {
        // The comparison holds only if the save failed with exactly this message; an unexpected
        // success counts as unequal.
        EXPECT_EQ(save(c.name, c.content, c.meta), std::unexpected(c.error)) << c.name;
    }
    // The pair saved first is all there is: neither refused save left a file under its own name or
    // a temporary one.
    EXPECT_EQ(names_in(root / "2026-03-07"),
              (std::vector<std::string>{"largest.meta.json", "largest.txt"}));
}

TEST_F(SaveResult, SecondSaveOfTheSameNameReplacesBothFiles) {
    // The first text is the longer one, so writing over it in place without cutting it would leave
    // its tail after "second".
    ASSERT_TRUE(save("a.txt", "first, and longer than the second", "{\"n\": 1}").has_value());
    auto saved = save("a.txt", "second", "{\"n\": 2}");
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(read_bytes(saved->text_path), "second");
    EXPECT_EQ(read_bytes(saved->meta_path), "{\"n\": 2}");
    EXPECT_EQ(names_in(root / "2026-03-07"), (std::vector<std::string>{"a.meta.json", "a.txt"}));
}

// The old document of so long a name cannot be kept aside under a longer one while the text
// lands; the save still replaces both.
TEST_F(SaveResult, SecondSaveOfANameNearTheLengthLimitReplacesBothFiles) {
    // With 240 characters the names come to 244 and 250 bytes. Common Linux file systems allow
    // 255, so both fit, but a name longer than the metadata's by more than 5 bytes does not.
    const std::string stem(240, 'x');
    ASSERT_TRUE(save(stem + ".txt", "first", "{\"n\": 1}").has_value());
    auto saved = save(stem + ".txt", "second", "{\"n\": 2}");
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(read_bytes(saved->text_path), "second");
    EXPECT_EQ(read_bytes(saved->meta_path), "{\"n\": 2}");
    EXPECT_EQ(names_in(root / "2026-03-07"),
              (std::vector<std::string>{stem + ".meta.json", stem + ".txt"}));
}

// A root of blanks counts as not set, just as an empty one does. Both calls must choose the same
// folder, or the results would be looked for where they were not saved.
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

// results_dir applies the same rule for the root as a save does, with the same message, and
// answers the path without the surrounding spaces.
TEST_F(SaveResult, ResultsDirPassesRefusalsOnAndAnswersATrimmedSetting) {
    EXPECT_EQ(results_dir({"rel"}, paths).error(), "成果文件夹必须是绝对路径：rel");
    EXPECT_EQ(results_dir({" /srv/out "}, paths).value(), "/srv/out");
}

// A NUL byte would cut the file name short at the system call: both files would land on the
// same truncated name. It is a write failure instead.
TEST_F(SaveResult, NameWithNulIsAWriteFailureNotATruncatedFile) {
    // The length is given because the constructor would otherwise stop at the NUL and yield "a".
    // The seven bytes are a, NUL, b and the four of ".txt".
    const std::string name("a\0b.txt", 7);
    auto saved = save(name);
    ASSERT_FALSE(saved.has_value());
    // The path keeps the NUL and the bytes after it, so the message must carry the complete name
    // too.
    const std::string text_path = (root / "2026-03-07" / name).string();
    EXPECT_EQ(saved.error(), "写入失败（" + text_path + "）：Invalid argument");
    EXPECT_TRUE(names_in(root / "2026-03-07").empty());
}

TEST_F(SaveResult, DayFolderThatCannotBeCreatedIsReportedWithItsPath) {
    // A regular file in the place of the results folder makes creating the day folder below it
    // fail.
    write_bytes(root, "a file where the results folder should be");
    auto saved = save("a.txt");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "建目录失败（" + (root / "2026-03-07").string() + "）：Not a directory");
}

TEST_F(SaveResult, FailedTextWriteLeavesTheMetadataUnwritten) {
    // A folder that holds the target name cannot be replaced by a file, which makes the text fail
    // while the metadata's name is free.
    fs::create_directories(root / "2026-03-07" / "a.txt");
    auto saved = save("a.txt");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "写入失败（" + (root / "2026-03-07" / "a.txt").string() + "）：Is a directory");
    // The blocking folder is the one entry left, so neither metadata nor a temporary file
    // remained.
    EXPECT_EQ(names_in(root / "2026-03-07"), std::vector<std::string>{"a.txt"});
}

// Both files are written in full before either replaces its target: a metadata file that
// cannot be written leaves no new text behind it.
TEST_F(SaveResult, FailedMetadataWriteLeavesTheTextUnwritten) {
    // The obstacle now stands at the metadata's name, while the text could have been put in place.
    fs::create_directories(root / "2026-03-07" / "a.meta.json");
    auto saved = save("a.txt", "new");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "写入失败（" + (root / "2026-03-07" / "a.meta.json").string() + "）：Is a directory");
    EXPECT_EQ(names_in(root / "2026-03-07"), std::vector<std::string>{"a.meta.json"});
}

TEST_F(SaveResult, DayFolderThatIsALinkIsNotWrittenThrough) {
    const fs::path elsewhere = tmp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The root is a real folder, so the link at the day folder is the sole reason for the refusal.
    fs::create_directories(root);
    fs::create_directory_symlink(elsewhere, root / "2026-03-07");
    auto saved = save("a.txt");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "建目录失败（" + (root / "2026-03-07").string() +
                                 "）：Too many levels of symbolic links");
    // The folder behind the link must stay empty; an error given after writing there would be too
    // late.
    EXPECT_TRUE(names_in(elsewhere).empty());
}

// A file system with room for some bytes only, mounted for the test (a tmpfs of a fixed size).
class SaveOnFullDisk : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path disk = tmp.path() / "disk";
    fs::path day = disk / "2026-03-07";
    bool mounted = false;

    // Mounting needs root, so the test is skipped where it is not possible. The old pair is saved
    // after the mount, which puts it on the small file system, where the later save has to
    // preserve it.
    void SetUp() override {
        fs::create_directories(disk);
        if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "cannot mount a small file system: " << std::strerror(errno);
        }
        // Set before the assertion below, which may leave this function early; TearDown still has
        // to unmount then.
        mounted = true;
        ASSERT_TRUE(save_result({disk.string(), "2026-03-07", "a.txt", "old text", "{\"old\": 1}"},
                                AppPaths{})
                        .has_value());
    }
    // Runs after a skipped or failed SetUp as well, hence the flag. It comes before the members
    // are destroyed, so the mount is detached before tmp goes away.
    void TearDown() override {
        if (mounted) {
            ::umount2(disk.c_str(), MNT_DETACH);
        }
    }
};

struct FullDiskCase {
    std::string label;
    std::size_t text_bytes;
    std::size_t meta_bytes;
    std::string failed_file;
};

class SaveOnFullDiskCases : public SaveOnFullDisk,
                            public ::testing::WithParamInterface<FullDiskCase> {};

// A save that runs out of room must fail before it has replaced either old file, and must give
// back what it had written so far.
TEST_P(SaveOnFullDiskCases, LeavesTheOldPairWholeAndNoTemporaryFile) {
    const auto& c = GetParam();
    auto saved = save_result({disk.string(), "2026-03-07", "a.txt", std::string(c.text_bytes, 't'),
                              std::string(c.meta_bytes, 'm')},
                             AppPaths{});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "写入失败（" + (day / c.failed_file).string() + "）：No space left on device");
    EXPECT_EQ(read_bytes(day / "a.txt"), "old text");
    EXPECT_EQ(read_bytes(day / "a.meta.json"), "{\"old\": 1}");
    EXPECT_EQ(names_in(day), (std::vector<std::string>{"a.meta.json", "a.txt"}));
}

// The file system holds 64 KiB, which is 65536 bytes. In the first case 20000 bytes of text fit
// and 100000 of metadata do not, so the metadata file is named. In the second the text alone is
// too large, so the text file is named.
INSTANTIATE_TEST_SUITE_P(Table, SaveOnFullDiskCases,
                         ::testing::Values(FullDiskCase{"room_for_the_text_only", 20000, 100000,
                                                        "a.meta.json"},
                                           FullDiskCase{"room_for_neither", 100000, 10, "a.txt"}),
                         [](const auto& info) { return info.param.label; });

struct LeftoverCase {
    std::string label;
    bool by_listing; // the listing removes them, else a save into the folder
};

class KilledSaveLeftovers : public SaveResult,
                            public ::testing::WithParamInterface<LeftoverCase> {};

// A save that is killed cannot tidy up after itself, so a later save or listing does it. The
// process number in the temporary name tells an abandoned file from one still being written.
TEST_P(KilledSaveLeftovers, AreRemovedWhenTheirProcessIsGone) {
    const fs::path day = root / "2026-03-07";
    fs::create_directories(day);
    const std::string dead =
        ".quillmere-" + std::to_string(testing::dead_process_id()) + "-3-12345.tmp";
    // This process is running, so its temporary file may belong to a save in progress and has to
    // be kept.
    const std::string alive = ".quillmere-" + std::to_string(::getpid()) + "-1-99.tmp";
    // The others show how narrow the match is: one has the prefix but no process number, one has
    // just the ending, and one is an ordinary text.
    const std::vector<std::string> kept{alive, ".quillmere-other.tmp", "b.txt", "notes.tmp"};
    write_bytes(day / dead, "half a text");
    for (const auto& name : kept) {
        write_bytes(day / name, "x");
    }
    if (GetParam().by_listing) {
        ASSERT_TRUE(list_results({root.string()}, paths).has_value());
    } else {
        ASSERT_TRUE(save("a.txt").has_value());
    }
    std::vector<std::string> left = names_in(day);
    // The save adds its own a.txt and a.meta.json, which are not under test. After a listing there
    // is nothing to drop.
    std::erase_if(left, [](const std::string& n) { return n.starts_with("a."); });
    std::vector<std::string> expected = kept;
    // names_in is compared in sorted order, and the process number in one name is not known
    // beforehand, so the list is sorted here.
    std::ranges::sort(expected);
    EXPECT_EQ(left, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, KilledSaveLeftovers,
                         ::testing::Values(LeftoverCase{"by_a_save", false},
                                           LeftoverCase{"by_the_listing", true}),
                         [](const auto& info) { return info.param.label; });

// "output" beside the executable exists but belongs to someone else: the results go to the
// fallback folder instead of failing every save.
TEST_F(SaveResult, DefaultFolderBesideTheExecutableThatCannotBeWrittenFallsBack) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a folder of another user needs root to be made";
    }
    // Made by root and then set to 0755, so other users can enter the folder but not create
    // anything in it.
    fs::create_directories(tmp.path() / "app" / "output");
    ::chmod((tmp.path() / "app" / "output").c_str(), 0755);
    // Root is not held back by permission bits, so the question is asked as an ordinary user. The
    // lambda hands back a string, either the folder or the error, and the check is made outside.
    const std::string answer = quillmere::testing::run_unprivileged([&] {
        auto dir = results_dir({""}, paths);
        return dir ? *dir : dir.error();
    });
    EXPECT_EQ(answer, (tmp.path() / "Quillmere" / "output").string());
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
    // Locking the results folder stops the creation of the day folder; locking an existing day
    // folder lets that step pass and stops the writing of the files.
    const fs::path locked = c.day_exists ? root / "2026-03-07" : root;
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    // Mode 0555 denies writing even to the folder's owner, but not to root, so the save runs
    // without privileges.
    const std::string answer = quillmere::testing::run_unprivileged([&] {
        auto saved = save("a.txt");
        return saved ? std::string("saved") : saved.error();
    });
    EXPECT_EQ(answer, c.error_head + (root / c.failed_path).string() + "）：Permission denied");
    // No file and no folder may remain from the failed attempt.
    EXPECT_TRUE(names_in(locked).empty());
}

// The two steps have different messages. A day folder that cannot be made is reported with its own
// path, a file that cannot be written with the path of the text, not of a temporary file.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveIntoReadOnlyFolder,
    ::testing::Values(ReadOnlyCase{"results_folder", false, "建目录失败（", "2026-03-07"},
                      ReadOnlyCase{"day_folder", true, "写入失败（", "2026-03-07/a.txt"}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere
