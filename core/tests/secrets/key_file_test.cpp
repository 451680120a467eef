/*
 * Drives KeyFileSource against real files in a scratch folder made anew for each test, checking
 * what load and load_or_create answer and what they leave on disk. Most tests arrange the disk
 * first, then build short-lived sources on the same path, so whatever one source hands to the next
 * has to travel through the file. The checks cover file and folder modes, damaged content, racing
 * creators and an empty path. A parameterised table adds the refusals, where both calls must give
 * the same text. Expected messages are compared in full, including the system's own wording for an
 * error number.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "secrets/key_file.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

class KeyFileTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string and
    // root can be set only after the call. Just the scratch folder exists afterwards: config and
    // the key folder are left for each test, or the source, to make.
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "qm-keyfile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        path = (root / "config" / "com.quillmere.client" / "master.key").string();
    }
    void TearDown() override { fs::remove_all(root); }

    // The mask keeps the nine permission bits and drops the file type, so a regular file of mode
    // 0600 compares equal to 0600u. info starts zeroed, so a failed stat is reported and then
    // yields 0 rather than stray memory. stat follows links.
    static unsigned mode_of(const fs::path& p) {
        struct stat info {};
        EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
        return info.st_mode & 0777;
    }

    fs::path root;
    std::string path;
};

TEST_F(KeyFileTest, LoadingWithoutAFileCreatesNothing) {
    KeyFileSource source(path);
    auto key = source.load();
    ASSERT_TRUE(key) << key.error();
    // Two layers are told apart here: the outer value says the load worked, the empty inner one
    // says there is no key yet. A missing file is therefore not an error.
    EXPECT_FALSE(*key);
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
}

TEST_F(KeyFileTest, CreatesAPrivateFileThatAnotherInstanceReadsBack) {
    auto made = KeyFileSource(path).load_or_create();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(fs::path(path).parent_path()), 0700u);
    EXPECT_EQ(fs::file_size(path), kMasterKeySize);

    auto again = KeyFileSource(path).load();
    // Both layers must be filled before the double dereference below, which would otherwise be
    // undefined.
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, *made);
    // With a key already stored, load_or_create has to act as a plain load and not make a second
    // key.
    EXPECT_EQ(*KeyFileSource(path).load_or_create(), *made);
    // Walks the whole key folder, so a leftover under another name fails the test whatever it is
    // called.
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
        EXPECT_EQ(entry.path().filename(), "master.key") << "no temporary file is left behind";
    }
}

TEST_F(KeyFileTest, NarrowsAWidenedMode) {
    ASSERT_TRUE(KeyFileSource(path).load_or_create());
    // Adding the two read bits turns 0600 into 0644. The load below still has to succeed and bring
    // the mode back to 0600.
    fs::permissions(path, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    ASSERT_TRUE(KeyFileSource(path).load());
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(KeyFileTest, ADamagedFileIsAnErrorAndIsNotReplaced) {
    fs::create_directories(fs::path(path).parent_path());
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
    // the five bytes are on disk before the load.
    std::ofstream(path) << "short";
    auto loaded = KeyFileSource(path).load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "主密钥文件已损坏（" + path + "）");
    EXPECT_FALSE(KeyFileSource(path).load_or_create());
    // Still the five bytes of "short": neither call may overwrite a damaged file, since that would
    // destroy what is left of a key that stored values may depend on.
    EXPECT_EQ(fs::file_size(path), 5u);
}

TEST_F(KeyFileTest, ConcurrentCreatorsAgreeOnOneKey) {
    constexpr int kThreads = 8;
    // Each thread writes just the slots of its own index, so the vectors need no lock as long as
    // they are not resized.
    std::vector<MasterKey> keys(kThreads);
    std::vector<std::string> errors(kThreads);
    {
        // The jthreads join when this vector leaves the inner scope. That makes the writes to keys
        // and errors complete and visible before the loop below reads them.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                auto key = KeyFileSource(path).load_or_create();
                if (key) {
                    keys[i] = *key;
                } else {
                    errors[i] = key.error();
                }
            });
        }
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(errors[i], "");
        EXPECT_EQ(keys[i], keys[0]) << i;
    }
    // Agreeing among themselves is not enough: the key the creators returned must also be the one
    // that ended up in the file.
    EXPECT_EQ(*KeyFileSource(path).load().value(), keys[0]);
}

TEST_F(KeyFileTest, AnEmptyPathIsAnError) {
    EXPECT_FALSE(KeyFileSource("").load());
    EXPECT_FALSE(KeyFileSource("").load_or_create());
}

// The file's own refusals, each with its fixed phrase and the path.
struct KeyFileFailure {
    std::string label;
    // Arranges the disk before the source is used. It gets the scratch root as well as the key
    // path, for cases that need something outside the key folder.
    std::function<void(const fs::path& root, const fs::path& key)> plant;
    // A function rather than a string, because the message holds a path below a root that mkdtemp
    // picks anew for each test.
    std::function<std::string(const fs::path& root, const fs::path& key)> error;
};

class KeyFileFailures : public KeyFileTest, public ::testing::WithParamInterface<KeyFileFailure> {};

// load runs first and load_or_create second on the same planted state, so the second call also
// shows that creating does not repair or replace what load refused.
TEST_P(KeyFileFailures, AreReportedWithTheirOwnTextByLoadAndCreate) {
    const auto& c = GetParam();
    c.plant(root, path);
    const std::string error = c.error(root, path);
    auto loaded = KeyFileSource(path).load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), error);
    auto made = KeyFileSource(path).load_or_create();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), error);
}

// Relative on purpose: the cases join it to root, which puts the target within the scratch folder
// but outside the key folder.
const fs::path kOutside = "outside";

INSTANTIATE_TEST_SUITE_P(
    Table, KeyFileFailures,
    ::testing::Values(
        // A key planted elsewhere is not taken up, and nothing is written through the link.
        KeyFileFailure{"link_at_the_key_path",
                       [](const fs::path& root, const fs::path& key) {
                           fs::create_directories(key.parent_path());
                           ::chmod(key.parent_path().c_str(), 0700);
                           // The content has exactly the size of a key, so the size cannot be the
                           // reason for the refusal; the link itself has to be.
                           std::ofstream(root / kOutside) << std::string(kMasterKeySize, 'k');
                           fs::create_symlink(root / kOutside, key);
                       },
                       [](const fs::path&, const fs::path& key) {
                           return "无法读取主密钥文件（" + key.string() +
                                  "）：Too many levels of symbolic links";
                       }},
        KeyFileFailure{"dangling_link_at_the_key_path",
                       [](const fs::path& root, const fs::path& key) {
                           fs::create_directories(key.parent_path());
                           ::chmod(key.parent_path().c_str(), 0700);
                           // The target is never made. A check that followed the link would find
                           // no file and could take this for a first start, so the link must be
                           // refused as a link.
                           fs::create_symlink(root / kOutside, key);
                       },
                       [](const fs::path&, const fs::path& key) {
                           return "无法读取主密钥文件（" + key.string() +
                                  "）：Too many levels of symbolic links";
                       }},
        KeyFileFailure{"folder_at_the_key_path",
                       [](const fs::path&, const fs::path& key) {
                           // Makes the key path itself a folder. The expected text is the one for
                           // damage, not the one for a failed read.
                           fs::create_directories(key);
                           ::chmod(key.parent_path().c_str(), 0700);
                       },
                       [](const fs::path&, const fs::path& key) {
                           return "主密钥文件已损坏（" + key.string() + "）";
                       }},
        KeyFileFailure{"key_folder_a_link_to_a_world_writable_folder",
                       [](const fs::path& root, const fs::path& key) {
                           fs::create_directories(root / kOutside);
                           ::chmod((root / kOutside).c_str(), 01777);
                           // Stops one level above the key folder, because the link below needs
                           // that name to be free.
                           fs::create_directories(key.parent_path().parent_path());
                           fs::create_directory_symlink(root / kOutside, key.parent_path());
                       },
                       [](const fs::path&, const fs::path& key) {
                           return "主密钥文件夹不能是符号链接（" + key.parent_path().string() +
                                  "）";
                       }},
        KeyFileFailure{"key_folder_a_file",
                       [](const fs::path&, const fs::path& key) {
                           fs::create_directories(key.parent_path().parent_path());
                           std::ofstream(key.parent_path()) << "x";
                       },
                       [](const fs::path&, const fs::path& key) {
                           return "主密钥文件夹不是文件夹（" + key.parent_path().string() + "）";
                       }}),
    [](const auto& info) { return info.param.label; });

TEST_F(KeyFileTest, KeyFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a folder of another user needs root to be made";
    }
    const fs::path folder = fs::path(path).parent_path();
    fs::create_directories(folder);
    // The test runs as user 0 here, so a folder owned by 65534 belongs to someone else.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    auto made = KeyFileSource(path).load_or_create();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "主密钥文件夹属于其他用户（" + folder.string() + "）");
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(KeyFileTest, NarrowsAWidenedModeOfTheUsersOwnKeyFolder) {
    const fs::path folder = fs::path(path).parent_path();
    // The folder exists before the source runs, so its mode has to be corrected, not merely set at
    // creation.
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    auto made = KeyFileSource(path).load_or_create();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(mode_of(folder), 0700u);
}

TEST_F(KeyFileTest, ConfigFolderThatIsAFileIsReportedWithTheKeyPath) {
    // With a file in the middle of the path, the lookup fails with "Not a directory". That must
    // come back as an error about reading the key, not pass for a missing key.
    std::ofstream(root / "config") << "a file where the config folder should be";
    auto made = KeyFileSource(path).load_or_create();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "无法读取主密钥文件（" + path + "）：Not a directory");
}

TEST_F(KeyFileTest, KeyFolderThatCannotBeCreatedIsReportedWithItsPath) {
    // Mode bits do not hold root back, so the step runs unprivileged. mkdtemp makes root with mode
    // 0700, and 0755 lets another user pass through it; 0555 on config then forbids making the key
    // folder inside.
    fs::create_directories(root / "config");
    ::chmod(root.c_str(), 0755);
    ::chmod((root / "config").c_str(), 0555);
    const std::string answer = quillmere::testing::run_unprivileged([&] {
        auto made = KeyFileSource(path).load_or_create();
        return made ? std::string("made") : made.error();
    });
    EXPECT_EQ(answer,
              "无法创建文件夹（" + fs::path(path).parent_path().string() + "）：Permission denied");
}

TEST_F(KeyFileTest, AnEmptyPathIsReportedAsNoConfigFolder) {
    EXPECT_EQ(KeyFileSource("").load().error(), "找不到用户的配置文件夹");
    EXPECT_EQ(KeyFileSource("").load_or_create().error(), "找不到用户的配置文件夹");
}

} // namespace
} // namespace quillmere
