/*
 * Runs the commands that save and load a draft through a command harness, with the data folder
 * placed in a temporary directory. Saved drafts must come back unchanged, whatever their size.
 * Bytes planted in the draft's place that cannot be read as a draft must be moved aside and their
 * new path reported. The last test covers saves that cannot succeed and the messages they give.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "command_harness.h"
#include "drafts/commands.h"
#include "test_support.h"

namespace quillmere {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The data folder is only named here, not created, so the first save has to make it.
AppPaths data_in(const testing::TempDir& tmp) {
    return {"", (tmp.path() / "data").string(), tmp.text()};
}

fs::path draft_file(const testing::TempDir& tmp) {
    return tmp.path() / "data" / "drafts" / "draft.json";
}

TEST(Drafts, ComeBackAsSavedWithTextsOfAnySizeAndNothingBeside) {
    testing::TempDir tmp;
    testing::CommandHarness h(data_in(tmp));
    EXPECT_EQ(h.call("load_draft", json::object())->dump(), R"({"draft":null,"set_aside":null})")
        << "no draft yet";

    // The text combines characters that take four bytes in UTF-8 with 8 << 20 = 8388608 further
    // bytes, to catch both a size limit and damage to the encoding.
    const std::string big = "第一行𠀀😀\n" + std::string(8 << 20, 'x');
    const json draft{{"p1", big}, {"p2", "第N-1章\r\n"}, {"skel", "【】\n"}, {"hollow", ""}};
    ASSERT_EQ(h.call("save_draft", draft), CommandResult(nullptr));
    // ordered_json keeps members as written, whereas json sorts them and would put "hollow" first.
    // Comparing the dumps below therefore checks the order of the members too. This small draft
    // also replaces the huge one, so leftover bytes would show.
    const nlohmann::ordered_json newer{{"p1", "新"}, {"p2", ""}, {"skel", ""}, {"hollow", "整章"}};
    ASSERT_EQ(h.call("save_draft", newer), CommandResult(nullptr));
    const auto loaded = h.call("load_draft", json::object());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->dump(),
              nlohmann::ordered_json({{"draft", newer}, {"set_aside", nullptr}}).dump());

    ASSERT_EQ(h.call("save_draft", draft), CommandResult(nullptr));
    EXPECT_EQ(h.call("load_draft", json::object())->at("draft").at("p1"), big);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(draft_file(tmp).parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"draft.json"}) << "no temporary file is left";
}

struct UnreadableCase {
    std::string label;
    std::string bytes;
    // Makes googletest print the label for a failing case instead of its raw bytes, some of which
    // are not valid UTF-8.
    friend std::ostream& operator<<(std::ostream& os, const UnreadableCase& c) {
        return os << c.label;
    }
};

class UnreadableDraft : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableDraft, IsSetAsideWithItsBytesAndTheAnswerSaysWhere) {
    testing::TempDir tmp;
    // No save has run yet in this test, so the folder has to be made before the bytes can be
    // planted.
    fs::create_directories(draft_file(tmp).parent_path());
    testing::write_bytes(draft_file(tmp), GetParam().bytes);
    testing::CommandHarness h(data_in(tmp));
    const auto loaded = h.call("load_draft", json::object());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->at("draft").is_null());
    const std::string aside = loaded->at("set_aside");
    EXPECT_EQ(fs::path(aside).parent_path(), draft_file(tmp).parent_path());
    EXPECT_EQ(fs::path(aside).filename().string().rfind("draft.unreadable-", 0), 0u);
    EXPECT_EQ(testing::read_bytes(aside), GetParam().bytes);
    EXPECT_FALSE(fs::exists(draft_file(tmp)));
    // The move is reported once. With the file out of the way, the next load answers as if there
    // had never been a draft.
    EXPECT_EQ(h.call("load_draft", json::object())->dump(), R"({"draft":null,"set_aside":null})");
    // A second unreadable draft in the same second keeps the first one aside too.
    testing::write_bytes(draft_file(tmp), GetParam().bytes);
    EXPECT_NE(h.call("load_draft", json::object())->at("set_aside"), aside);
    EXPECT_TRUE(fs::exists(aside));
}

// Broken JSON and valid JSON of the wrong shape are handled alike. A missing member or one of the
// wrong type makes the whole draft unreadable, and no part of it is loaded.
INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableDraft,
    ::testing::Values(UnreadableCase{"cut_short", R"({"p1":"第一)"},
                      UnreadableCase{"not_an_object", R"(["p1"])"},
                      UnreadableCase{"member_missing", R"({"p1":"","p2":"","skel":""})"},
                      UnreadableCase{"member_mistyped",
                                     R"({"p1":"","p2":"","skel":"","hollow":3})"},
                      UnreadableCase{"not_utf8", "{\"p1\":\"\xC4\xE3\",\"p2\":\"\"}"},
                      UnreadableCase{"empty", ""}),
    [](const auto& info) { return info.param.label; });

TEST(Drafts, FailuresToSaveSayWhy) {
    testing::TempDir tmp;
    // A regular file occupies the data folder's path, so no folder can be created beneath it.
    testing::write_bytes(tmp.path() / "data", "a file where the data folder belongs");
    testing::CommandHarness h(data_in(tmp));
    const json draft{{"p1", ""}, {"p2", ""}, {"skel", ""}, {"hollow", ""}};
    const auto refused = h.call("save_draft", draft);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("保存草稿失败（", 0), 0u) << refused.error();

    // A harness built without paths has no data folder at all, which gets its own message.
    testing::CommandHarness nowhere;
    EXPECT_EQ(nowhere.call("save_draft", draft),
              std::unexpected(std::string("保存草稿失败：找不到应用数据文件夹")));
    // There is still no data folder, yet the error is about the arguments, so they are checked
    // first. It names "p2", the first of the three missing keys.
    EXPECT_EQ(nowhere.call("save_draft", json{{"p1", ""}}).error(),
              "invalid args `p2` for command `save_draft`: command save_draft missing required "
              "key p2");
}

} // namespace
} // namespace quillmere
