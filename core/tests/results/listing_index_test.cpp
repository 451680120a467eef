/*
 * Checks that listing a day of results stays right while an index of that day is kept in the local
 * data folder. A typical test writes backdated files, lists the day once so that the index gets
 * written, then changes the files or the index and lists again. Listing therefore has a side
 * effect the tests rely on, and its order against the edits matters. Results and index both live
 * in the fixture's temporary folder, so tests do not see each other's files.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app_paths.h"
#include "results/commands.h"
#include "results/listing_index.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::read_bytes;
using quillmere::testing::TempDir;
using quillmere::testing::write_bytes;

// The day index spares reading unchanged results, and never answers for a changed one.
class ListingIndex : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path root = tmp.path() / "results";
    AppPaths paths{"", (tmp.path() / "local").string(), tmp.text()};
    const std::string day = "2026-03-07";
    // Taken once per test, so a file rewritten through put_old gets exactly the same modification
    // time as before.
    const fs::file_time_type an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);

    // Writes the file and dates it an hour back, as a result saved earlier.
    void put_old(const std::string& name, std::string_view bytes) {
        fs::create_directories(root / day);
        write_bytes(root / day / name, bytes);
        fs::last_write_time(root / day / name, an_hour_ago);
    }

    // Goes through the whole listing command, so a call can use and update the index. A missing
    // file is recorded as a failure and a default value comes back, so the test goes on.
    ResultFile listed(const std::string& name) {
        auto days = list_results({root.string()}, paths);
        if (!days || days->empty()) {
            ADD_FAILURE() << "nothing listed";
            return {};
        }
        for (const auto& f : days->front().files) {
            if (f.name == name) {
                return f;
            }
        }
        ADD_FAILURE() << name << " not listed";
        return {};
    }

    std::string index_text() {
        const auto file = results::DayIndex::file_for(paths.local_data, root, day);
        return file && fs::exists(*file) ? read_bytes(*file) : "";
    }
};

TEST_F(ListingIndex, AChangeThatKeepsSizeAndModificationTimeIsStillSeen) {
    put_old("a.txt", "第一章 开端\n甲");
    put_old("a.meta.json", R"({"own_title": "旧名字"})");
    EXPECT_EQ(listed("a.txt").title, "第一章 开端");
    ASSERT_NE(index_text().find("a.txt"), std::string::npos) << "a settled result is indexed";
    EXPECT_EQ(listed("a.txt").own_title, "旧名字");

    // Same sizes, same modification times, other contents.
    put_old("a.txt", "第二章 雨夜\n乙");
    // The old and new names take nine bytes each and the two texts twenty each, so neither size
    // nor time gives the change away.
    put_old("a.meta.json", R"({"own_title": "新名字"})");
    const ResultFile again = listed("a.txt");
    EXPECT_EQ(again.title, "第二章 雨夜");
    EXPECT_EQ(again.own_title, "新名字");
}

TEST_F(ListingIndex, FollowsARemovedOrAddedDocumentAndAReplacedText) {
    put_old("a.txt", "甲");
    put_old("a.meta.json", R"({"generation": {"completion_tokens": 5}})");
    EXPECT_EQ(listed("a.txt").tokens, 5u);
    fs::remove(root / day / "a.meta.json");
    EXPECT_FALSE(listed("a.txt").has_meta);
    // Same length and time as the first document, with 5 turned into 6; an entry remembered from
    // the first listing would show here as 5.
    put_old("a.meta.json", R"({"generation": {"completion_tokens": 6}})");
    EXPECT_EQ(listed("a.txt").tokens, 6u);
    fs::remove(root / day / "a.txt");
    put_old("a.txt", "乙乙"); // a new file under the old name
    EXPECT_EQ(listed("a.txt").chars, 2u);
}

TEST_F(ListingIndex, AResultWrittenJustNowIsReadAgainNextTime) {
    put_old("old.txt", "x");
    fs::create_directories(root / day);
    write_bytes(root / day / "new.txt", "y");
    listed("new.txt");
    const std::string index = index_text();
    // Without an index the text is empty and the next check would pass on its own; finding old.txt
    // rules that out.
    EXPECT_NE(index.find("old.txt"), std::string::npos);
    EXPECT_EQ(index.find("new.txt"), std::string::npos);
}

TEST_F(ListingIndex, ABrokenIndexIsIgnored) {
    put_old("a.txt", "第一章");
    listed("a.txt");
    const auto file = results::DayIndex::file_for(paths.local_data, root, day);
    ASSERT_TRUE(file.has_value());
    std::string text = read_bytes(*file);
    text.resize(text.size() / 2);
    write_bytes(*file, text + "\t\\q\n");
    // Listed twice, because the first call may replace the damaged index and the second then reads
    // what it left.
    EXPECT_EQ(listed("a.txt").title, "第一章");
    EXPECT_EQ(listed("a.txt").chars, 3u);
}

TEST_F(ListingIndex, KeepsEveryMemberAsRead) {
    put_old("a.txt", "第一章\t开端\n");
    put_old("a.meta.json", R"({"generation": {"completion_tokens": 0, "finish": "length\n",
        "truncated": true}, "merged": {}, "own_title": "a\\b\tc"})");
    // The first call has no index to use; the second can answer from it, so tabs, line breaks and
    // backslashes must survive being stored.
    const ResultFile read = listed("a.txt");
    const ResultFile indexed = listed("a.txt");
    EXPECT_EQ(indexed, read);
    EXPECT_EQ(indexed.finish, "length\n");
    EXPECT_EQ(indexed.own_title, "a\\b\tc");
    EXPECT_EQ(indexed.truncated, true);
    EXPECT_EQ(indexed.kind, "merged");
}

} // namespace
} // namespace quillmere
