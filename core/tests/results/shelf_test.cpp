/*
 * Checks the commands that change stored results: giving one a title, moving it to the trash,
 * restoring it and emptying the trash. Each test works on a results folder in a temporary
 * directory and compares the files on disk, and for removal and restore also what list_results and
 * search_results then show. A result is a text with an optional metadata document beside it, and
 * the two have to move together. Removal answers the name used in the trash, which restore needs
 * along with the original one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_paths.h"
#include "results/commands.h"
#include "results/shelf.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::read_bytes;
using quillmere::testing::TempDir;
using quillmere::testing::write_bytes;

class NoEvents final : public EventSink {
public:
    void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

class Shelf : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path root = tmp.path() / "results";
    AppPaths paths = quillmere::testing::scratch_app_paths(tmp);
    const std::string day = "2026-03-07";

    void put(const std::string& relative, std::string_view bytes) {
        fs::create_directories((root / relative).parent_path());
        write_bytes(root / relative, bytes);
    }

    // Names listed for the day, latest first.
    std::vector<std::string> listed() {
        std::vector<std::string> names;
        auto days = list_results({root.string()}, paths);
        EXPECT_TRUE(days.has_value());
        // A failed listing has been recorded above; the empty list lets the test go on.
        for (const auto& d : days.value_or(std::vector<ResultDay>{})) {
            for (const auto& f : d.files) {
                names.push_back(d.day + "/" + f.name);
            }
        }
        return names;
    }

    // Number of results that hold the query, not of lines. The state is new on each call, so no id
    // or cancel carries over from an earlier search.
    std::uint64_t found(const std::string& query) {
        AppState state;
        NoEvents events;
        auto summary = search_results({root.string(), "s", query}, paths, state, events);
        EXPECT_TRUE(summary.has_value());
        return summary ? summary->results : 0;
    }

    // The answer's trashed name may differ from the given one, so a restore should pass on what
    // came back from here.
    std::expected<TrashedResult, std::string> remove(const std::string& name) {
        return remove_result({root.string(), day, name}, paths);
    }
    std::expected<void, std::string> restore(const std::string& name, const std::string& trashed) {
        return restore_result({root.string(), day, name, trashed}, paths);
    }
};

TEST_F(Shelf, OwnTitleIsAppendedAfterTheMembersReplacedInPlaceAndRemovedWhenBlank) {
    put(day + "/a.txt", "正文");
    put(day + "/a.meta.json", "{\n  \"schema\": \"quillmere.result/1\",\n  \"generation\": "
                              "{\n    \"cost_usd\": 0.01\n  },\n  \"x\": []\n}");
    // The blanks around the title are dropped, the one inside it stays.
    ASSERT_TRUE(set_result_title({root.string(), day, "a.txt", "  雨夜 定稿 "}, paths));
    const std::string titled = read_bytes(root / day / "a.meta.json");
    // The document is compared byte for byte: indentation, the number 0.01 and the empty array
    // stay as they were, and the title comes after the last member.
    EXPECT_EQ(titled, "{\n  \"schema\": \"quillmere.result/1\",\n  \"generation\": {\n    "
                      "\"cost_usd\": 0.01\n  },\n  \"x\": [],\n  \"own_title\": \"雨夜 定稿\"\n}");

    auto days = list_results({root.string()}, paths);
    ASSERT_TRUE(days.has_value());
    EXPECT_EQ(days->at(0).files.at(0).own_title, "雨夜 定稿");

    ASSERT_TRUE(set_result_title({root.string(), day, "a.txt", "第二稿"}, paths));
    EXPECT_NE(
        read_bytes(root / day / "a.meta.json").find("\"x\": [],\n  \"own_title\": \"第二稿\"\n}"),
        std::string::npos);

    // An ideographic space counts as blank, so this takes the member out instead of storing an
    // empty title.
    ASSERT_TRUE(set_result_title({root.string(), day, "a.txt", "\u3000"}, paths));
    EXPECT_EQ(read_bytes(root / day / "a.meta.json").find("own_title"), std::string::npos);
    EXPECT_EQ(read_bytes(root / day / "a.txt"), "正文");
    EXPECT_TRUE(fs::exists(root / day / "a.txt")) << "the file names do not change";
}

TEST_F(Shelf, TitleRefusalsLeaveTheDocumentAsItWas) {
    put(day + "/bad.txt", "x");
    // Cut off in the middle, so it does not parse. Writing a title here would destroy what is left
    // of it.
    put(day + "/bad.meta.json", "{\"generation\": ");
    put(day + "/bare.txt", "x");
    auto broken = set_result_title({root.string(), day, "bad.txt", "t"}, paths);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("元数据文档不是 JSON 对象（")) << broken.error();
    EXPECT_EQ(read_bytes(root / day / "bad.meta.json"), "{\"generation\": ");

    // This text has no metadata document; the title is refused and no document is made for it.
    auto bare = set_result_title({root.string(), day, "bare.txt", "t"}, paths);
    ASSERT_FALSE(bare);
    EXPECT_TRUE(bare.error().starts_with("读取失败（")) << bare.error();
    EXPECT_FALSE(fs::exists(root / day / "bare.meta.json"));

    // Month and day need two digits each.
    EXPECT_EQ(set_result_title({root.string(), "2026-3-7", "bad.txt", "t"}, paths).error(),
              "日期目录名无效：2026-3-7（形如2026-10-28）");
    EXPECT_EQ(set_result_title({root.string(), day, "../bad.txt", "t"}, paths).error(),
              "非法文件名：../bad.txt");
}

TEST_F(Shelf, RemovedResultLeavesTheListingAndTheSearchAndComesBackWhole) {
    put(day + "/a.txt", "梧桐树下");
    put(day + "/a.meta.json", R"({"generation": {"completion_tokens": 5}})");
    put(day + "/b.txt", "别的");
    ASSERT_EQ(found("梧桐"), 1u);

    auto removed = remove("a.txt");
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_EQ(removed->trashed, "a.txt");
    // The trash keeps a folder for each day, so equal names from different days do not meet.
    const fs::path trash = root / ".trash" / day;
    EXPECT_EQ(read_bytes(trash / "a.txt"), "梧桐树下");
    EXPECT_TRUE(fs::exists(trash / "a.meta.json"));
    EXPECT_FALSE(fs::exists(root / day / "a.txt"));
    EXPECT_FALSE(fs::exists(root / day / "a.meta.json"));
    EXPECT_EQ(listed(), std::vector<std::string>{day + "/b.txt"});
    EXPECT_EQ(found("梧桐"), 0u);

    ASSERT_TRUE(restore("a.txt", removed->trashed));
    // Later names come first in a day, so a.txt is back behind b.txt.
    EXPECT_EQ(listed(), (std::vector<std::string>{day + "/b.txt", day + "/a.txt"}));
    EXPECT_EQ(read_bytes(root / day / "a.meta.json"),
              R"({"generation": {"completion_tokens": 5}})");
    // A restore moves the file out of the trash and leaves no copy there.
    EXPECT_FALSE(fs::exists(trash / "a.txt"));
    EXPECT_EQ(found("梧桐"), 1u);
}

TEST_F(Shelf, ASecondRemovalOfTheSameNameKeepsTheFirstInTheTrash) {
    put(day + "/a.txt", "first");
    ASSERT_EQ(remove("a.txt")->trashed, "a.txt");
    put(day + "/a.txt", "second");
    put(day + "/a.meta.json", "{}");
    auto second = remove("a.txt");
    ASSERT_TRUE(second.has_value());
    // The first a.txt is still in the trash, so the second gets a number in its stem. Its metadata
    // document takes the same stem, a~2, though a.meta.json was free there; otherwise the two
    // would no longer belong together.
    EXPECT_EQ(second->trashed, "a~2.txt");
    const fs::path trash = root / ".trash" / day;
    EXPECT_EQ(read_bytes(trash / "a.txt"), "first");
    EXPECT_EQ(read_bytes(trash / "a~2.txt"), "second");
    EXPECT_EQ(read_bytes(trash / "a~2.meta.json"), "{}");

    // Comes back under its original name, without the number.
    ASSERT_TRUE(restore("a.txt", "a~2.txt"));
    EXPECT_EQ(read_bytes(root / day / "a.txt"), "second");
    EXPECT_EQ(read_bytes(root / day / "a.meta.json"), "{}");
    // The older one cannot come back over it.
    auto refused = restore("a.txt", "a.txt");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "已有同名成果，未恢复：2026-03-07/a.txt");
    // The refused restore leaves the older one in the trash, where it can still be fetched.
    EXPECT_EQ(read_bytes(trash / "a.txt"), "first");
}

TEST_F(Shelf, EmptyingTheTrashDeletesOnlyWhatIsInIt) {
    put(day + "/a.txt", "a");
    put(day + "/a.meta.json", "{}");
    put(day + "/b.txt", "b");
    put("2026-03-08/c.txt", "c");
    ASSERT_TRUE(remove("a.txt"));
    ASSERT_TRUE(remove_result({root.string(), "2026-03-08", "c.txt"}, paths));

    auto emptied = empty_trash({root.string()}, paths);
    ASSERT_TRUE(emptied.has_value()) << emptied.error();
    // Counts results, not files: a.txt with its metadata document is one and c.txt of the other
    // day is the second.
    EXPECT_EQ(emptied->removed, 2u);
    EXPECT_FALSE(fs::exists(root / ".trash"));
    EXPECT_EQ(listed(), std::vector<std::string>{day + "/b.txt"});
    // With no trash folder left, emptying succeeds and removes nothing.
    EXPECT_EQ(empty_trash({root.string()}, paths)->removed, 0u);
}

struct ShelfRefusal {
    std::string label;
    std::string day;
    std::string name;
    std::string error;
};

class ShelfRefusals : public Shelf, public ::testing::WithParamInterface<ShelfRefusal> {};

TEST_P(ShelfRefusals, RemoveAnswersTheRefusalAndMovesNothing) {
    // A result that exists, to show that a refusal leaves its neighbour alone.
    put(day + "/a.txt", "a");
    const auto& c = GetParam();
    auto removed = remove_result({root.string(), c.day, c.name}, paths);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), c.error);
    EXPECT_TRUE(fs::exists(root / day / "a.txt"));
}

// The first three rows are refused for the form of the day or the name, the last two because no
// such result exists. A missing day folder gets the same answer as a missing file.
INSTANTIATE_TEST_SUITE_P(
    Table, ShelfRefusals,
    ::testing::Values(
        ShelfRefusal{"bad_day", "2026/03/07", "a.txt",
                     "日期目录名无效：2026/03/07（形如2026-10-28）"},
        ShelfRefusal{"separator", "2026-03-07", "x/a.txt", "非法文件名：x/a.txt"},
        ShelfRefusal{"not_txt", "2026-03-07", "a.meta.json", "只认 .txt：a.meta.json"},
        ShelfRefusal{"missing", "2026-03-07", "b.txt", "成果不存在：2026-03-07/b.txt"},
        ShelfRefusal{"missing_day", "2026-03-09", "a.txt", "成果不存在：2026-03-09/a.txt"}),
    [](const auto& info) { return info.param.label; });

TEST_F(Shelf, RestoreOfWhatIsNotInTheTrashIsRefused) {
    // Nothing has been removed yet, so there is not even a trash folder; the answer is the same
    // refusal.
    EXPECT_EQ(restore("a.txt", "a.txt").error(), "回收站里没有这个成果：2026-03-07/a.txt");
    // The name in the trash is checked like the result's own, so a path cannot lead out of the
    // day's trash folder.
    EXPECT_EQ(restore("a.txt", "../a.txt").error(), "非法文件名：../a.txt");
}

} // namespace
} // namespace quillmere
