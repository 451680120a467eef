// The client's vetting of addresses, proxies, methods and headers, and the order in which the
// commands report them. Every case here fails before anything reaches the network.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/commands.h"
#include "net/http_client.h"
#include "recording_events.h"

namespace quillmere {
namespace {

class FakeProxySource final : public SystemProxySource {
public:
    SystemProxySettings read() const override {
        ++reads;
        return settings;
    }
    SystemProxySettings settings;
    mutable int reads = 0;
};

using quillmere::testing::RecordingEvents;

struct TargetCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const TargetCase& c) { return os << c.name; }
    std::string url;
    std::optional<std::string> error;
};

class ValidateTargetUrl : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ValidateTargetUrl, AcceptsOnlyHttpAddressesWithoutWhiteSpace) {
    const auto result = validate_target_url(GetParam().url);
    if (GetParam().error) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), *GetParam().error);
    } else {
        EXPECT_TRUE(result) << result.error();
    }
}

const std::string kPrefix = "地址必须以http://或https://开头";
const std::string kSpace = "地址里不能有空白字符";

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateTargetUrl,
    ::testing::Values(TargetCase{"https", "https://host/x", std::nullopt},
                      TargetCase{"http", "http://host/x", std::nullopt},
                      TargetCase{"scheme_only_passes_here", "http://", std::nullopt},
                      TargetCase{"capital_scheme", "HTTP://host/x", kPrefix},
                      TargetCase{"ftp", "ftp://host/x", kPrefix},
                      TargetCase{"one_slash", "https:/host/x", kPrefix},
                      TargetCase{"leading_space", " https://host/x", kPrefix},
                      TargetCase{"empty", "", kPrefix},
                      TargetCase{"inner_space", "http://host/a b", kSpace},
                      TargetCase{"trailing_newline", "https://host/\n", kSpace},
                      TargetCase{"ideographic_space", "https://host/\u3000x", kSpace},
                      TargetCase{"no_break_space", "https://host/\u00A0", kSpace}),
    [](const auto& info) { return info.param.name; });

struct ProxyCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const ProxyCase& c) { return os << c.name; }
    std::optional<std::string> proxy;
    // The proxy handed to the client (nullopt: the system settings apply), or the error.
    std::optional<std::string> handed_on;
    std::optional<std::string> error;
};

class BuildHttpClientProxy : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(BuildHttpClientProxy, VetsAndTrimsTheProxy) {
    const ProxyCase& c = GetParam();
    FakeProxySource system;
    auto client = build_http_client(kRequestTimeoutSeconds, c.proxy, system);
    if (c.error) {
        ASSERT_FALSE(client);
        EXPECT_EQ(client.error(), *c.error);
        return;
    }
    ASSERT_TRUE(client) << client.error();
    EXPECT_EQ(client->proxy, c.handed_on);
    // A proxy from the page replaces the system settings: they are not even read.
    EXPECT_EQ(system.reads, c.handed_on ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildHttpClientProxy,
    ::testing::Values(
        ProxyCase{"none", std::nullopt, std::nullopt, std::nullopt},
        ProxyCase{"empty", "", std::nullopt, std::nullopt},
        ProxyCase{"blank", " \t\u3000 ", std::nullopt, std::nullopt},
        ProxyCase{"http", "http://127.0.0.1:7890", "http://127.0.0.1:7890", std::nullopt},
        ProxyCase{"https", "https://proxy.example:443", "https://proxy.example:443", std::nullopt},
        ProxyCase{"socks5", "socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080", std::nullopt},
        ProxyCase{"capitals_kept", "SOCKS5H://127.0.0.1:1080", "SOCKS5H://127.0.0.1:1080",
                  std::nullopt},
        ProxyCase{"surrounding_spaces", "  http://127.0.0.1:7890\u00A0\n", "http://127.0.0.1:7890",
                  std::nullopt},
        ProxyCase{"with_credentials", "http://user:pa%40ss@127.0.0.1:7890",
                  "http://user:pa%40ss@127.0.0.1:7890", std::nullopt},
        ProxyCase{"socks4", "socks4://127.0.0.1:1080", std::nullopt,
                  "代理地址无效：socks4://127.0.0.1:1080"},
        ProxyCase{"no_scheme", " 127.0.0.1:7890 ", std::nullopt, "代理地址无效：127.0.0.1:7890"},
        ProxyCase{"scheme_without_slashes", "http:127.0.0.1", std::nullopt,
                  "代理地址无效：http:127.0.0.1"},
        ProxyCase{"space_before_port", "http://127.0.0.1: 7890", std::nullopt,
                  "代理地址无效：http://127.0.0.1: 7890（不能有空白字符）"},
        ProxyCase{"inner_ideographic_space", "socks5://a\u3000b:1", std::nullopt,
                  "代理地址无效：socks5://a\u3000b:1（不能有空白字符）"},
        ProxyCase{"refused_scheme_hides_password", "socks4://user:secret@127.0.0.1:1080",
                  std::nullopt, "代理地址无效：socks4://user:***@127.0.0.1:1080"},
        ProxyCase{"white_space_hides_password", "http://user:se cret@127.0.0.1:7890", std::nullopt,
                  "代理地址无效：http://user:***@127.0.0.1:7890（不能有空白字符）"},
        ProxyCase{
            "encoded_line_break_in_user", "http://us%0d%0aX:pw@127.0.0.1:8080", std::nullopt,
            "代理地址无效：http://us%0d%0aX:***@127.0.0.1:8080（用户名或密码里不能有控制字符）"},
        ProxyCase{
            "encoded_nul_in_password", "socks5h://user:p%00w@127.0.0.1:1080", std::nullopt,
            "代理地址无效：socks5h://user:***@127.0.0.1:1080（用户名或密码里不能有控制字符）"},
        ProxyCase{"encoded_delete_in_password", "socks5://user:p%7Fw@127.0.0.1:1080", std::nullopt,
                  "代理地址无效：socks5://user:***@127.0.0.1:1080（用户名或密码里不能有控制字符）"},
        ProxyCase{"encoded_control_in_path_is_no_credential", "http://127.0.0.1:8080/%0d",
                  "http://127.0.0.1:8080/%0d", std::nullopt},
        ProxyCase{"at_sign_in_path_is_no_credential", "http://127.0.0.1:8080/a@b%0a",
                  "http://127.0.0.1:8080/a@b%0a", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct RejectedProxyCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const RejectedProxyCase& c) {
        return os << c.name;
    }
    std::string proxy;
    std::string shown; // the proxy as the error text shows it
};

class ClientRejectsProxy : public ::testing::TestWithParam<RejectedProxyCase> {};

TEST_P(ClientRejectsProxy, CarriesTheClientsReasonInFullWidthParentheses) {
    FakeProxySource system;
    auto client = build_http_client(kStreamTimeoutSeconds, GetParam().proxy, system);
    ASSERT_FALSE(client);
    const std::string head = "代理地址无效：" + GetParam().shown + "（";
    ASSERT_TRUE(client.error().starts_with(head)) << client.error();
    ASSERT_TRUE(client.error().ends_with("）")) << client.error();
    EXPECT_GT(client.error().size(), head.size() + std::string("）").size()) << "empty reason";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientRejectsProxy,
    ::testing::Values(RejectedProxyCase{"nothing_after_scheme", "http://", "http://"},
                      RejectedProxyCase{"socks_without_host", "socks5h://", "socks5h://"},
                      RejectedProxyCase{"port_too_large", "http://127.0.0.1:99999",
                                        "http://127.0.0.1:99999"},
                      RejectedProxyCase{"port_not_a_number", "http://h:abc", "http://h:abc"},
                      RejectedProxyCase{"open_ipv6", "http://[::1", "http://[::1"},
                      RejectedProxyCase{"password_hidden", "http://user:secret@127.0.0.1:99999",
                                        "http://user:***@127.0.0.1:99999"}),
    [](const auto& info) { return info.param.name; });

// The target is vetted before the client exists; the client on its own still reaches nothing
// but http and https, here nor after a redirect.
TEST(HttpClientProtocols, OnlyHttpAndHttpsAreAllowed) {
    FakeProxySource system;
    for (const std::string url : {"file:///etc/hostname", "dict://127.0.0.1:9/x"}) {
        auto client = build_http_client(kRequestTimeoutSeconds, std::nullopt, system);
        ASSERT_TRUE(client) << client.error();
        Transfer transfer(std::move(*client));
        ASSERT_TRUE(transfer.prepare({"GET", url, {}, std::nullopt}));
        EXPECT_EQ(curl_easy_perform(transfer.handle()), CURLE_UNSUPPORTED_PROTOCOL) << url;
        EXPECT_FALSE(transfer.head_received()) << url;
    }
}

struct MethodCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const MethodCase& c) { return os << c.name; }
    std::string method;
    std::optional<std::string> normalized;
};

class NormalizeMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(NormalizeMethod, UpperCasesAndAcceptsAnyToken) {
    EXPECT_EQ(normalize_method(GetParam().method), GetParam().normalized);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeMethod,
    ::testing::Values(
        MethodCase{"lower_post", "post", "POST"}, MethodCase{"mixed_get", "Get", "GET"},
        MethodCase{"extension", "PURGE", "PURGE"},
        MethodCase{"extension_punctuation", "m-search", "M-SEARCH"},
        MethodCase{"long_s_upper_cases_to_ascii", "po\u017Ft", "POST"},
        MethodCase{"empty", "", std::nullopt}, MethodCase{"inner_space", "GE T", std::nullopt},
        MethodCase{"trailing_space", "GET ", std::nullopt},
        MethodCase{"slash", "GET/1", std::nullopt}, MethodCase{"accented", "gét", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct StageCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const StageCase& c) { return os << c.name; }
    HttpRequestArgs args;
    std::string error_start;
};

class HttpRequestStages : public ::testing::TestWithParam<StageCase> {};

TEST_P(HttpRequestStages, ReportsTheFirstFailingStage) {
    FakeProxySource system;
    auto result = http_request(GetParam().args, system);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(GetParam().error_start)) << result.error();
}

HttpRequestArgs args(std::string method, std::string url, Headers headers = {},
                     std::optional<std::string> proxy = std::nullopt) {
    return {std::move(method), std::move(url), std::move(headers), std::nullopt, std::move(proxy)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRequestStages,
    ::testing::Values(
        StageCase{"target_before_proxy", args("GET", "ftp://x", {}, "socks4://p"), kPrefix},
        StageCase{"proxy_before_method", args("", "http://127.0.0.1:9/", {}, "socks4://p:1"),
                  "代理地址无效：socks4://p:1"},
        StageCase{"empty_method", args("", "http://127.0.0.1:9/"), "不支持的HTTP方法："},
        StageCase{"method_as_sent", args("ge t", "http://127.0.0.1:9/"), "不支持的HTTP方法：ge t"},
        StageCase{"method_not_upper_cased_in_text", args("gét", "http://127.0.0.1:9/"),
                  "不支持的HTTP方法：gét"},
        StageCase{"method_before_headers", args("a b", "http://127.0.0.1:9/", {{"x y", "1"}}),
                  "不支持的HTTP方法：a b"},
        StageCase{"bad_header_name", args("GET", "http://127.0.0.1:9/", {{"Bad Name", "1"}}),
                  "网络错误：invalid HTTP header name"},
        StageCase{"header_value_with_line_break",
                  args("GET", "http://127.0.0.1:9/", {{"X-A", "1\r\nX-B: 2"}}),
                  "网络错误：invalid value of HTTP header"},
        StageCase{"unparsable_address", args("GET", "http://"), "网络错误："}),
    [](const auto& info) { return info.param.name; });

TEST(HttpRequestMethodText, IsQuotedExactlyAsSent) {
    FakeProxySource system;
    auto result = http_request(args("", "http://127.0.0.1:9/"), system);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "不支持的HTTP方法：");
}

TEST(StreamSse, RefusalsBeforeTheStartEmitAndRegisterNothing) {
    for (const auto& [url, proxy, error] :
         {std::tuple<std::string, std::optional<std::string>, std::string>{"HTTPS://x/v1/continue",
                                                                           std::nullopt, kPrefix},
          {"https://x/v1/continue", "socks4://127.0.0.1:1",
           "代理地址无效：socks4://127.0.0.1:1"}}) {
        AppState state;
        RecordingEvents events;
        FakeProxySource system;
        auto result = stream_sse({"s1", url, {}, "{}", proxy}, state, events, system);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), error);
        EXPECT_TRUE(events.events().empty());
        EXPECT_EQ(state.streams.size(), 0u);
    }
}

TEST(StreamSse, AnUnsendableRequestEndsWithStatusZeroAndIsUnregistered) {
    AppState state;
    RecordingEvents events;
    FakeProxySource system;
    auto result = stream_sse({"s1", "http://127.0.0.1:9/", {{"Bad Name", "x"}}, "", std::nullopt},
                             state, events, system);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0].name, "sse-end");
    const nlohmann::json end = events.events()[0].payload;
    EXPECT_EQ(end["id"], "s1");
    EXPECT_EQ(end["status"], 0);
    EXPECT_TRUE(end["error"].get<std::string>().starts_with("网络错误：")) << end.dump();
    EXPECT_EQ(state.streams.size(), 0u);
}

TEST(StreamCancel, UnknownIdAnswersNullAndLeavesOtherStreams) {
    AppState state;
    auto other = std::make_shared<StreamAbort>();
    state.streams.insert("other", other);
    EXPECT_TRUE(stream_cancel({"missing"}, state));
    EXPECT_TRUE(state.streams.contains("other"));
    EXPECT_FALSE(other->aborted());
    EXPECT_TRUE(stream_cancel({"other"}, state));
    EXPECT_TRUE(other->aborted());
    EXPECT_FALSE(state.streams.contains("other"));
}

} // namespace
} // namespace quillmere
