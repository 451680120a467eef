// http_request against the local service (and a raw peer where the service cannot show it).
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "net/commands.h"
#include "peers.h"

namespace quillmere {
namespace {

using namespace testing_peers;
using nlohmann::json;

std::expected<HttpResponse, std::string> request(std::string method, const std::string& path,
                                                 Headers headers = {},
                                                 std::optional<std::string> body = std::nullopt) {
    return http_request(
        {std::move(method), service().url(path), std::move(headers), std::move(body), std::nullopt},
        no_system_proxy());
}

json echoed(const std::expected<HttpResponse, std::string>& answer) {
    EXPECT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200) << answer->body;
    return json::parse(answer->body);
}

struct MethodCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const MethodCase& c) { return os << c.name; }
    std::string method;
    std::string sent;
};

class HttpRequestMethods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(HttpRequestMethods, SendsTheUpperCasedMethod) {
    const json echo = echoed(request(GetParam().method, "/test/echo"));
    EXPECT_EQ(echo["method"], GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpRequestMethods,
                         ::testing::Values(MethodCase{"lower_get", "get", "GET"},
                                           MethodCase{"lower_post", "post", "POST"},
                                           MethodCase{"mixed_put", "pUt", "PUT"},
                                           MethodCase{"patch", "patch", "PATCH"},
                                           MethodCase{"delete", "Delete", "DELETE"},
                                           MethodCase{"options", "options", "OPTIONS"},
                                           MethodCase{"long_s", "po\u017Ft", "POST"}),
                         [](const auto& info) { return info.param.name; });

TEST(HttpRequestExtensionMethod, GoesOutAsItsTokenWithItsHeaders) {
    RawPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    auto answer =
        http_request({"purge", peer.url("/cache/x"), {{"X-Empty", ""}}, std::nullopt, std::nullopt},
                     no_system_proxy());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "ok");
    const std::string sent = peer.request();
    EXPECT_TRUE(sent.starts_with("PURGE /cache/x HTTP/1.1\r\n")) << sent;
    EXPECT_NE(sent.find("\r\nX-Empty:\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Content-Length"), std::string::npos) << sent;
}

struct BodyCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const BodyCase& c) { return os << c.name; }
    std::string method;
    Headers headers;
    std::optional<std::string> body;
    // Expected headers as the service received them (nullopt: absent).
    std::optional<std::string> content_length;
    std::optional<std::string> content_type;
};

class HttpRequestBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(HttpRequestBodies, SendsTheBodyAndHeadersUnchanged) {
    const BodyCase& c = GetParam();
    const json echo = echoed(request(c.method, "/test/echo?q=1", c.headers, c.body));
    EXPECT_EQ(echo["body"], c.body.value_or(""));
    EXPECT_EQ(echo["query"], "q=1");
    const json& headers = echo["headers"];
    const auto header = [&](const char* name) -> std::optional<std::string> {
        if (!headers.contains(name)) {
            return std::nullopt;
        }
        return headers[name].get<std::string>();
    };
    EXPECT_EQ(header("Content-Length"), c.content_length) << headers.dump();
    EXPECT_EQ(header("Content-Type"), c.content_type) << headers.dump();
    for (const auto& [name, value] : c.headers) {
        EXPECT_EQ(header(name.c_str()), value) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRequestBodies,
    ::testing::Values(
        BodyCase{"null_body_sends_none", "DELETE", {}, std::nullopt, std::nullopt, std::nullopt},
        BodyCase{
            "null_body_of_get_sends_none", "GET", {}, std::nullopt, std::nullopt, std::nullopt},
        BodyCase{
            "null_body_of_post_is_announced_empty", "POST", {}, std::nullopt, "0", std::nullopt},
        BodyCase{"empty_body_is_sent_empty", "POST", {}, "", "0", std::nullopt},
        BodyCase{"get_with_empty_body", "GET", {}, "", "0", std::nullopt},
        BodyCase{"no_content_type_added", "POST", {}, "{\"文\":1}", "9", std::nullopt},
        BodyCase{"callers_content_type",
                 "PUT",
                 {{"Content-Type", "application/json"}, {"Authorization", "Bearer qm-x"}},
                 "{}",
                 "2",
                 "application/json"},
        BodyCase{"header_value_with_space",
                 "GET",
                 {{"X-Token", "a b"}},
                 std::nullopt,
                 std::nullopt,
                 std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct StatusCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const StatusCase& c) { return os << c.name; }
    std::string path;
    int status;
    std::string body_contains;
};

class HttpRequestStatuses : public ::testing::TestWithParam<StatusCase> {};

TEST_P(HttpRequestStatuses, ErrorStatusesAreAnswersNotFailures) {
    auto answer = request("GET", GetParam().path);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, GetParam().status);
    EXPECT_NE(answer->body.find(GetParam().body_contains), std::string::npos) << answer->body;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRequestStatuses,
    ::testing::Values(
        StatusCase{"unauthorized", "/test/status?code=401&message=bad%20key", 401,
                   R"("message":"bad key")"},
        StatusCase{"rate_limited", "/test/status?code=429&retry_after=7", 429,
                   R"("retry_after":7)"},
        StatusCase{"server_error", "/test/error?status=503&len=16", 503, "服务端长错误0123456789"},
        StatusCase{"missing_key", "/v1/me", 401, "missing_key"},
        StatusCase{"redirect_not_followed", "/test/redirect?to=/v1/models&status=302", 302, ""}),
    [](const auto& info) { return info.param.name; });

struct CharsetCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const CharsetCase& c) { return os << c.name; }
    std::string path;
    std::string text;
};

class HttpRequestCharsets : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(HttpRequestCharsets, DecodesByTheAnswersCharset) {
    auto answer = request("GET", GetParam().path);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->body, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpRequestCharsets,
                         ::testing::Values(CharsetCase{"gbk", "/test/charset?cs=gbk", "中文测试"},
                                           CharsetCase{"latin1", "/test/charset?cs=latin1",
                                                       "café naïve"}),
                         [](const auto& info) { return info.param.name; });

TEST(HttpRequestFailures, BodyCutAfterTheHeadIsAReadFailure) {
    auto answer = request("GET", "/test/drop-length");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("读取响应失败：")) << answer.error();
}

TEST(HttpRequestFailures, NobodyListeningIsANetworkError) {
    const RefusingPort port;
    auto answer = http_request({"GET",
                                "http://127.0.0.1:" + std::to_string(port.port()) + "/",
                                {},
                                std::nullopt,
                                std::nullopt},
                               no_system_proxy());
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("网络错误：")) << answer.error();
}

// What one answer may bring is bounded: a body beyond the limit fails on its own text, an error
// answer is read only as far as an error is shown.
TEST(HttpRequestLimits, ABodyBeyondTheLimitIsRefusedAndAnErrorBodyIsCut) {
    auto big = request("GET", "/test/big?mb=20");
    EXPECT_EQ(big, std::unexpected(std::string("响应过大：超过 8 MiB")));

    auto at_limit =
        http_request({"GET", service().url("/test/big?kb=64"), {}, std::nullopt, std::nullopt},
                     no_system_proxy(), 80 * 1024);
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_GE(at_limit->body.size(), 64u * 1024);

    auto error = request("GET", "/test/error?len=1000000&status=500");
    ASSERT_TRUE(error) << error.error();
    EXPECT_EQ(error->status, 500);
    // The bytes read end inside a character at worst, which decodes as one U+FFFD.
    EXPECT_LE(error->body.size(), kErrorBodyLimit + 3);
    EXPECT_GE(error->body.size(), kErrorBodyLimit - 4);
}

} // namespace
} // namespace quillmere
