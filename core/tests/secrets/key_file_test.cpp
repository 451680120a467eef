#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "secrets/key_file.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

class KeyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "qm-keyfile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        path = (root / "config" / "com.quillmere.client" / "master.key").string();
    }
    void TearDown() override { fs::remove_all(root); }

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
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, *made);
    EXPECT_EQ(*KeyFileSource(path).load_or_create(), *made);
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
        EXPECT_EQ(entry.path().filename(), "master.key") << "no temporary file is left behind";
    }
}

TEST_F(KeyFileTest, NarrowsAWidenedMode) {
    ASSERT_TRUE(KeyFileSource(path).load_or_create());
    fs::permissions(path, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    ASSERT_TRUE(KeyFileSource(path).load());
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(KeyFileTest, ADamagedFileIsAnErrorAndIsNotReplaced) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "short";
    auto loaded = KeyFileSource(path).load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "主密钥文件已损坏（" + path + "）");
    EXPECT_FALSE(KeyFileSource(path).load_or_create());
    EXPECT_EQ(fs::file_size(path), 5u);
}

TEST_F(KeyFileTest, ConcurrentCreatorsAgreeOnOneKey) {
    constexpr int kThreads = 8;
    std::vector<MasterKey> keys(kThreads);
    std::vector<std::string> errors(kThreads);
    {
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
    EXPECT_EQ(*KeyFileSource(path).load().value(), keys[0]);
}

TEST_F(KeyFileTest, AnEmptyPathIsAnError) {
    EXPECT_FALSE(KeyFileSource("").load());
    EXPECT_FALSE(KeyFileSource("").load_or_create());
}

} // namespace
} // namespace quillmere
