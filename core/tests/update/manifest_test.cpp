/*
 * Checks how an update manifest is read: which fields of the offer for one platform come out,
 * which may be absent, and which message each faulty manifest gives. Most manifests are built by
 * manifest_with, and parse_manifest then picks the entry of the named platform. The last table
 * tests the date rule by itself through is_rfc3339_date_time.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "update/manifest.h"

namespace quillmere::update {
namespace {

// The arguments are pasted in as raw JSON, so a string must bring its own quotes. This lets a case
// put a number where text belongs. The Windows entry is fixed and has another url, so a parser
// that took the wrong platform would be noticed.
std::string manifest_with(const std::string& version, const std::string& pub_date,
                          const std::string& entry) {
    return R"({"version":)" + version + R"(,"notes":"修复若干问题","pub_date":)" + pub_date +
           R"(,"platforms":{"windows-x86_64":{"url":"https://x/w.exe","signature":"c2ln"},)" +
           R"("linux-x86_64":)" + entry + "}}";
}

const std::string kEntry = R"({"url":"https://x/quillmere","signature":"c2ln"})";

TEST(Manifest, ReadsThisPlatformsOffer) {
    const auto m = parse_manifest(manifest_with(R"("4.0.15")", R"("2026-03-07T09:30:15Z")", kEntry),
                                  "linux-x86_64");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "4.0.15");
    EXPECT_EQ(m->notes, "修复若干问题");
    EXPECT_EQ(m->pub_date, "2026-03-07T09:30:15Z");
    EXPECT_EQ(m->url, "https://x/quillmere");
    EXPECT_EQ(m->signature, "c2ln");
}

TEST(Manifest, NotesAndDateMayBeMissing) {
    const auto m = parse_manifest(
        R"({"version":"4.0.15","platforms":{"linux-x86_64":)" + kEntry + "}}", "linux-x86_64");
    ASSERT_TRUE(m) << m.error();
    // Absent fields become nullopt, not empty strings.
    EXPECT_EQ(m->notes, std::nullopt);
    EXPECT_EQ(m->pub_date, std::nullopt);
}

struct Broken {
    std::string name;
    std::string text;
    std::string error;
    friend std::ostream& operator<<(std::ostream& os, const Broken& c) { return os << c.name; }
};

class BrokenManifest : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenManifest, IsAnErrorOfTheCheck) {
    // The full message is compared, with the platform or the offending value in it.
    EXPECT_EQ(parse_manifest(GetParam().text, "linux-x86_64"), std::unexpected(GetParam().error));
}

// The quotes belong to the value, since it is pasted into JSON.
const std::string kDate = R"("2026-03-07T09:30:15Z")";

// Each case has one fault except VersionMissing, which lacks the platform's entry too: the message
// about the version shows that this is checked first. A missing version appears as null in the
// message, and a date given as a number appears as its digits. 2026 is no leap year, so February
// 29 is refused although its digits are well formed. An empty signature counts as a missing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenManifest,
    ::testing::Values(
        Broken{"NotJson", "<html>404</html>", "更新清单不是有效的JSON"},
        Broken{"NotAnObject", "[1,2]", "更新清单不是JSON对象"},
        Broken{"NoPlatformEntry",
               R"({"version":"4.0.15","platforms":{"windows-x86_64":)" + kEntry + "}}",
               "更新清单里本平台（linux-x86_64）没有可用的版本"},
        Broken{"NoPlatforms", R"({"version":"4.0.15"})", "更新清单没有platforms对象"},
        Broken{"NoUrl", manifest_with(R"("4.0.15")", kDate, R"({"signature":"c2ln"})"),
               "更新清单里本平台（linux-x86_64）的版本没有url"},
        Broken{"NoSignature", manifest_with(R"("4.0.15")", kDate, R"({"url":"https://x/q"})"),
               "更新清单里本平台（linux-x86_64）的版本没有signature"},
        Broken{"EmptySignature",
               manifest_with(R"("4.0.15")", kDate, R"({"url":"https://x/q","signature":""})"),
               "更新清单里本平台（linux-x86_64）的版本没有signature"},
        Broken{"DateWithoutTime", manifest_with(R"("4.0.15")", R"("2026-03-07")", kEntry),
               "更新清单的发布时间不是RFC 3339日期时间：2026-03-07"},
        Broken{"DateWithoutZone", manifest_with(R"("4.0.15")", R"("2026-03-07T09:30:15")", kEntry),
               "更新清单的发布时间不是RFC 3339日期时间：2026-03-07T09:30:15"},
        Broken{"NoSuchDay", manifest_with(R"("4.0.15")", R"("2026-02-29T09:30:15Z")", kEntry),
               "更新清单的发布时间不是RFC 3339日期时间：2026-02-29T09:30:15Z"},
        Broken{"DateNotText", manifest_with(R"("4.0.15")", "20260307", kEntry),
               "更新清单的发布时间不是RFC 3339日期时间：20260307"},
        Broken{"VersionNotSemantic", manifest_with(R"("4.0")", kDate, kEntry),
               "更新清单的版本号不是语义化版本：4.0"},
        Broken{"VersionWithPrefix", manifest_with(R"("v4.0.15")", kDate, kEntry),
               "更新清单的版本号不是语义化版本：v4.0.15"},
        Broken{"VersionMissing", R"({"platforms":{}})", "更新清单的版本号不是语义化版本：null"}),
    [](const auto& info) { return info.param.name; });

struct DateCase {
    std::string text;
    bool valid;
};

class DateTimes : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTimes, AreRfc3339OrNot) {
    // The text is streamed because these cases have no names: characters such as - and : are not
    // allowed in a test name, so googletest numbers them.
    EXPECT_EQ(is_rfc3339_date_time(GetParam().text), GetParam().valid) << GetParam().text;
}

// The third text joins several rarely used allowances: a leap day, lower-case t and z, and second
// 60. A fraction is fine with digits, but a dot with none after it is not. The offset needs its
// colon, hour 24 is out of range, and a space cannot stand in for the T.
INSTANTIATE_TEST_SUITE_P(Texts, DateTimes,
                         ::testing::Values(DateCase{"2026-03-07T09:30:15Z", true},
                                           DateCase{"2026-03-07T09:30:15.123+08:00", true},
                                           DateCase{"2024-02-29t23:59:60z", true},
                                           DateCase{"2026-03-07T09:30:15.Z", false},
                                           DateCase{"2026-13-07T09:30:15Z", false},
                                           DateCase{"2026-03-07T24:00:00Z", false},
                                           DateCase{"2026-03-07T09:30:15+0800", false},
                                           DateCase{"2026-03-07 09:30:15Z", false}));

} // namespace
} // namespace quillmere::update
