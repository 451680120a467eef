#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "results/commands.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_bytes;
using testing::TempDir;
using testing::utf8_of;
using testing::write_bytes;

struct AsideCase {
    std::string label;
    bool first_temporary; // the killed save's temporary of the text is still there
    bool document;        // a document of the result is in place
    std::string kept;     // the document afterwards; empty for none
};

class KilledSaveAside : public ::testing::TestWithParam<AsideCase> {};

// A killed save had moved the old document aside. It goes back only to the text it belongs to
// (the new text never landed) and never over a document in place; otherwise it is removed.
TEST_P(KilledSaveAside, GoesBackOnlyBesideItsOwnText) {
    const auto& c = GetParam();
    TempDir tmp;
    const fs::path root = tmp.path() / "results";
    const fs::path day = root / "2026-03-07";
    fs::create_directories(day);
    const std::string id = ".quillmere-" + std::to_string(testing::dead_process_id()) + "-3-12345";
    write_bytes(day / "a.txt", "old text");
    write_bytes(day / (id + ".a.meta.json.aside"), "old document");
    if (c.first_temporary) {
        write_bytes(day / (id + ".tmp"), "new text");
    }
    if (c.document) {
        write_bytes(day / "a.meta.json", "another document");
    }
    ASSERT_TRUE(list_results({utf8_of(root)}, AppPaths{}).has_value());
    std::vector<std::string> expected{"a.txt"};
    if (!c.kept.empty()) {
        expected.insert(expected.begin(), "a.meta.json");
        EXPECT_EQ(read_bytes(day / "a.meta.json"), c.kept);
    }
    EXPECT_EQ(names_in(day), expected);
    EXPECT_EQ(read_bytes(day / "a.txt"), "old text");
}

INSTANTIATE_TEST_SUITE_P(
    Table, KilledSaveAside,
    ::testing::Values(AsideCase{"text_not_replaced", true, false, "old document"},
                      AsideCase{"text_replaced", false, false, ""},
                      AsideCase{"document_in_place", true, true, "another document"}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere
