/*
 * Checks where the window opens, given its saved placement and the screens present, and how that
 * placement is stored. The first half is a table for initial_placement, which works from its
 * arguments alone; the second writes, reads and damages the placement file in a temporary data
 * folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"
#include "window/placement.h"

namespace quillmere {
namespace {

struct PlacementCase {
    std::string label;
    // Empty on a first start, when nothing has been saved yet.
    std::optional<WindowPlacement> saved;
    std::vector<WindowRect> screens; // available areas, primary first
    WindowPlacement expected;
    friend std::ostream& operator<<(std::ostream& os, const PlacementCase& c) {
        return os << c.label;
    }
};

class InitialPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(InitialPlacement, FitsTheScreensThereAreNow) {
    const auto& c = GetParam();
    EXPECT_EQ(initial_placement(c.saved, c.screens), c.expected);
}

const WindowRect kFullHd{0, 0, 1920, 1040};
const WindowRect kSmall{0, 0, 1366, 728}; // 1366x768 less a 40-px panel
// Starts where kFullHd ends, so x = 2000 lies 80 px into this screen and on no other.
const WindowRect kRight{1920, 0, 1280, 984};

// A centred window is 1280x860 cut to the screen: on kFullHd x = (1920 - 1280) / 2 = 320 and y =
// (1040 - 860) / 2 = 90; on kSmall x = 43, the height drops to 728 and y is 0. A saved window that
// is too large is cut first and then moved in: 1600x900 at 300,100 becomes 1366x728 at 0,0. The
// maximised flag survives even when the saved position is given up.
INSTANTIATE_TEST_SUITE_P(
    Table, InitialPlacement,
    ::testing::Values(
        PlacementCase{
            "first_start_centred", std::nullopt, {kFullHd}, {{320, 90, 1280, 860}, false}},
        PlacementCase{"first_start_on_a_small_screen_fits_it",
                      std::nullopt,
                      {kSmall},
                      {{43, 0, 1280, 728}, false}},
        PlacementCase{"kept_where_it_was",
                      WindowPlacement{{100, 50, 1000, 700}, false},
                      {kFullHd},
                      {{100, 50, 1000, 700}, false}},
        PlacementCase{"kept_on_the_second_screen",
                      WindowPlacement{{2000, 100, 1100, 800}, true},
                      {kFullHd, kRight},
                      {{2000, 100, 1100, 800}, true}},
        PlacementCase{"second_screen_gone_back_to_the_primary_centred_still_maximised",
                      WindowPlacement{{2000, 100, 1100, 800}, true},
                      {kFullHd},
                      {{320, 90, 1280, 860}, true}},
        PlacementCase{"title_bar_above_the_screen_is_not_restored",
                      WindowPlacement{{100, -20, 1000, 700}, false},
                      {kFullHd},
                      {{320, 90, 1280, 860}, false}},
        PlacementCase{"too_large_for_the_smaller_screen_now_shrinks_and_moves_in",
                      WindowPlacement{{300, 100, 1600, 900}, false},
                      {kSmall},
                      {{0, 0, 1366, 728}, false}},
        PlacementCase{"below_the_smallest_size_grows_to_it",
                      WindowPlacement{{10, 10, 400, 300}, false},
                      {kFullHd},
                      {{10, 10, kMinimumWidth, kMinimumHeight}, false}}),
    [](const auto& info) { return info.param.label; });

TEST(Placement, IsKeptInTheDataFolderAndAnUnreadableOneIsIgnored) {
    testing::TempDir tmp;
    const AppPaths paths{"", (tmp.path() / "data").string(), tmp.text()};
    EXPECT_EQ(read_placement(paths), std::nullopt);
    // The negative x must come back unchanged: reading does not fit the placement to a screen.
    const WindowPlacement placement{{-5, 40, 1100, 760}, true};
    EXPECT_EQ(write_placement(placement, paths), std::nullopt);
    EXPECT_EQ(read_placement(paths), placement);
    // In turn: JSON cut short, a width of zero, a width given as text, and an array in place of an
    // object. All of them read as if nothing had been saved.
    for (const std::string bytes :
         {"{", R"({"x":1,"y":2,"width":0,"height":5,"maximized":false})",
          R"({"x":1,"y":2,"width":"9","height":5,"maximized":false})", R"([1,2,3,4])"}) {
        testing::write_bytes(tmp.path() / "data" / "window" / "placement.json", bytes);
        EXPECT_EQ(read_placement(paths), std::nullopt) << bytes;
    }
    // An empty result means success here, so a text is the failure: without a data folder there is
    // nowhere to write.
    EXPECT_EQ(write_placement(placement, AppPaths{}), "找不到应用数据文件夹");
}

} // namespace
} // namespace quillmere
