#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "links/allow_list.h"
#include "links/commands.h"
#include "quillmere/deployment.h"
#include "recording_opener.h"

namespace quillmere {
namespace {

using quillmere::testing::RecordingOpener;

const std::string kDomain(deployment::web_domain);

struct AddressCase {
    std::string label;
    std::string url;
    bool allowed;
};

class OpenExternal : public ::testing::TestWithParam<AddressCase> {};

TEST_P(OpenExternal, OpensOnlyTheServicesOriginsAndQuotesARefusedAddress) {
    const auto& c = GetParam();
    RecordingOpener opener;
    auto opened = open_external({c.url}, opener);
    EXPECT_EQ(links::is_allowed_address(c.url, kDomain), c.allowed);
    if (c.allowed) {
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(opener.opened, std::vector<std::string>{c.url});
    } else {
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), "只允许打开" + kDomain + "的页面（收到" + c.url + "）");
        EXPECT_TRUE(opener.opened.empty());
    }
}

std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::vector<AddressCase> address_cases() {
    const std::string web = "https://" + kDomain;
    const std::string www = "https://www." + kDomain;
    const std::string api = "https://api." + kDomain;
    return {
        {"web_origin", web, true},
        {"web_origin_slash", web + "/", true},
        {"web_terms", web + "/terms", true},
        {"web_query_after_slash", web + "/?from=client#top", true},
        {"web_punctuation_after_slash", web + "/a b/\"q\"&x=%20'y'", true},
        {"web_double_slash", web + "//elsewhere", true},
        {"www_origin", www, true},
        {"www_path", www + "/privacy", true},
        {"api_origin", api, true},
        {"api_path", api + "/status", true},
        {"web_query", web + "?q=1", false},
        {"web_fragment", web + "#terms", false},
        {"web_port", web + ":443/terms", false},
        {"api_port", api + ":8443", false},
        {"www_query", www + "?x", false},
        {"web_backslash", web + "\\@evil.test", false},
        {"plain_http", "http://" + kDomain + "/terms", false},
        {"capitals", upper(web) + "/terms", false},
        {"capital_scheme", "HTTPS://" + kDomain, false},
        {"leading_space", " " + web, false},
        {"trailing_space", web + " ", false},
        {"other_subdomain", "https://docs." + kDomain + "/", false},
        {"www_twice", "https://www.www." + kDomain, false},
        {"domain_prefix_of_other", web + "evil.test/", false},
        {"domain_as_subdomain", web + ".evil.test/", false},
        {"user_info", "https://user@" + kDomain + "/", false},
        {"scheme_relative", "//" + kDomain + "/", false},
        {"bare_domain", kDomain, false},
        {"empty", "", false},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, OpenExternal, ::testing::ValuesIn(address_cases()),
                         [](const auto& info) { return info.param.label; });

TEST(OpenExternalFailure, ReportsTheSystemsDescriptionWhenTheBrowserCannotStart) {
    RecordingOpener opener;
    opener.failure = "No such file or directory";
    auto opened = open_external({"https://" + kDomain + "/terms"}, opener);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "打开浏览器失败：No such file or directory");
}

} // namespace
} // namespace quillmere
