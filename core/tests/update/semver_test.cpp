/*
 * Runs the version parser and comparison over two tables of cases. Valid pairs are parsed and
 * compared in both directions, and malformed texts must give no version at all. A new rule is
 * covered by adding a row to one of the tables.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "update/semver.h"

namespace quillmere::update {
namespace {

struct Order {
    std::string name;
    std::string a;
    std::string b;
    int expected; // sign of a compared with b
    friend std::ostream& operator<<(std::ostream& os, const Order& c) { return os << c.name; }
};

class VersionOrder : public ::testing::TestWithParam<Order> {};

TEST_P(VersionOrder, FollowsSemanticVersionPrecedence) {
    const auto a = parse_semver(GetParam().a);
    const auto b = parse_semver(GetParam().b);
    // A pair that does not parse stops here, before the dereferences below.
    ASSERT_TRUE(a && b);
    const auto forward = compare(*a, *b);
    // Reduces the ordering to -1, 0 or 1, so it can be held against the table.
    const int sign = forward < 0 ? -1 : forward > 0 ? 1 : 0;
    EXPECT_EQ(sign, GetParam().expected);
    // Swapping the sides must flip the sign: 1.10.0 against 1.9.9 gives 1, and the reverse gives
    // -1.
    const auto backward = compare(*b, *a);
    EXPECT_EQ(backward < 0 ? -1 : backward > 0 ? 1 : 0, -GetParam().expected);
}

// Names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Pairs, VersionOrder,
    ::testing::Values(Order{"MinorByNumberNotText", "1.10.0", "1.9.9", 1},
                      Order{"SameVersion", "4.0.14", "4.0.14", 0},
                      Order{"PreReleaseBeforeRelease", "4.0.15-rc.1", "4.0.15", -1},
                      Order{"PreReleaseAfterEarlierRelease", "4.0.15-rc.1", "4.0.14", 1},
                      Order{"NumericIdentifiersByNumber", "1.0.0-rc.10", "1.0.0-rc.9", 1},
                      Order{"NumbersBeforeWords", "1.0.0-1", "1.0.0-alpha", -1},
                      Order{"WordsByAscii", "1.0.0-alpha", "1.0.0-beta", -1},
                      Order{"ShorterListFirst", "1.0.0-alpha", "1.0.0-alpha.1", -1},
                      Order{"BuildMetadataIgnored", "4.0.14+build.7", "4.0.14", 0},
                      Order{"MajorFirst", "10.0.0", "9.99.99", 1},
                      Order{"PatchByNumber", "4.0.100", "4.0.99", 1}),
    [](const auto& info) { return info.param.name; });

class NotASemanticVersion : public ::testing::TestWithParam<const char*> {};

TEST_P(NotASemanticVersion, IsRefused) {
    EXPECT_EQ(parse_semver(GetParam()), std::nullopt);
}

// Near misses of a valid version: a part too few or too many, a leading zero, an empty identifier,
// a stray character, and a number too large for 64 bits.
INSTANTIATE_TEST_SUITE_P(Texts, NotASemanticVersion,
                         ::testing::Values("", "4.0", "4.0.14.0", "v4.0.15", "04.0.15", "4.0.x",
                                           "4.0.15-", "4.0.15-rc..1", "4.0.15-01", "4.0.15+",
                                           " 4.0.15", "4.0.15-rc_1",
                                           "99999999999999999999999.0.0"));

} // namespace
} // namespace quillmere::update
