/*
 * Checks how a feature name is added to a string of command-line switches. Each row passes the
 * existing flags through with_disabled_feature and compares the whole result, so the order and
 * spacing of the other switches are checked too.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/web_engine_flags.h"

namespace quillmere::platform {
namespace {

struct FlagsCase {
    std::string label;
    std::string flags;
    std::string expected;
};

class DisabledFeature : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(DisabledFeature, JoinsTheSwitchTheEngineReads) {
    EXPECT_EQ(with_disabled_feature(GetParam().flags, "Parking"), GetParam().expected);
}

// An existing list is extended in place, Foo becoming Foo,Parking, and an empty list gets no
// leading comma. With two lists the last one grows and the first stays as it is. Names are
// compared whole, so ParkingLot doesn't count as Parking, and the switch must start a word: the
// text inside --x--disable-features=Foo is passed over and a new switch is appended.
INSTANTIATE_TEST_SUITE_P(
    Table, DisabledFeature,
    ::testing::Values(FlagsCase{"no_flags", "", "--disable-features=Parking"},
                      FlagsCase{"other_switches_kept", "--disable-gpu",
                                "--disable-gpu --disable-features=Parking"},
                      FlagsCase{"trailing_space_not_doubled", "--disable-gpu ",
                                "--disable-gpu --disable-features=Parking"},
                      FlagsCase{"joins_the_users_list", "--disable-features=Foo --disable-gpu",
                                "--disable-features=Foo,Parking --disable-gpu"},
                      FlagsCase{"joins_the_last_of_several",
                                "--disable-features=A --disable-features=B",
                                "--disable-features=A --disable-features=B,Parking"},
                      FlagsCase{"empty_list", "--disable-features=", "--disable-features=Parking"},
                      FlagsCase{"already_disabled", "--disable-features=Foo,Parking",
                                "--disable-features=Foo,Parking"},
                      FlagsCase{"a_longer_name_is_not_it", "--disable-features=ParkingLot",
                                "--disable-features=ParkingLot,Parking"},
                      FlagsCase{"inside_another_switch_is_not_it", "--x--disable-features=Foo",
                                "--x--disable-features=Foo --disable-features=Parking"}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere::platform
