// Requests and streams through real proxies: tinyproxy for http://, microsocks for socks5://
// and socks5h://. Each proof reads the proxy's own log, so traffic really went through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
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

class FixedProxySource final : public SystemProxySource {
public:
    explicit FixedProxySource(ProxyEnvironment environment) { settings_.environment = environment; }
    SystemProxySettings read() const override { return settings_; }

private:
    SystemProxySettings settings_;
};

class ProxyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tinyproxy_ = std::make_unique<Tinyproxy>();
        microsocks_ = std::make_unique<Microsocks>();
    }
    static void TearDownTestSuite() {
        tinyproxy_.reset();
        microsocks_.reset();
    }

    // A path no other request uses, so that log lines can be told apart.
    static std::string marked_echo() {
        static int counter = 0;
        return "/test/echo?mark=" + std::to_string(++counter);
    }

    static std::string service_host_port(const std::string& host) {
        return host + ":" + std::to_string(service().port());
    }

    static std::unique_ptr<Tinyproxy> tinyproxy_;
    static std::unique_ptr<Microsocks> microsocks_;
};

std::unique_ptr<Tinyproxy> ProxyTest::tinyproxy_;
std::unique_ptr<Microsocks> ProxyTest::microsocks_;

std::expected<HttpResponse, std::string> get(const std::string& url,
                                             const std::optional<std::string>& proxy,
                                             const SystemProxySource& system) {
    return http_request({"GET", url, {}, std::nullopt, proxy}, system);
}

enum class Via { tinyproxy, socks_resolving_locally, socks_resolving_remotely };

struct PageProxyCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const PageProxyCase& c) {
        return os << c.name;
    }
    Via via;
    // The proxy text: "{proxy}" stands for tinyproxy's address, "{port}" for microsocks' port.
    std::string proxy;
};

class PageProxy : public ProxyTest, public ::testing::WithParamInterface<PageProxyCase> {};

TEST_P(PageProxy, CarriesTheRequestThroughTheProxy) {
    const PageProxyCase& c = GetParam();
    std::string proxy = c.proxy;
    if (c.via == Via::tinyproxy) {
        proxy.replace(proxy.find("{proxy}"), 7, tinyproxy_->address());
    } else {
        proxy.replace(proxy.find("{port}"), 6, std::to_string(microsocks_->port()));
    }
    // "localhost" shows who resolved the name: microsocks logs what it was asked to reach.
    const std::string host = c.via == Via::tinyproxy ? "127.0.0.1" : "localhost";
    const std::string path = marked_echo();
    const std::string target = "http://" + service_host_port(host) + path;
    const std::size_t socks_local = microsocks_->connections_to(service_host_port("127.0.0.1"));
    const std::size_t socks_remote = microsocks_->connections_to(service_host_port("localhost"));

    auto answer = get(target, proxy, no_system_proxy());
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(json::parse(answer->body)["query"], path.substr(path.find('?') + 1));

    switch (c.via) {
    case Via::tinyproxy:
        EXPECT_TRUE(poll_until([&] { return tinyproxy_->requests_with(target) == 1; }));
        break;
    case Via::socks_resolving_locally:
        EXPECT_TRUE(poll_until([&] {
            return microsocks_->connections_to(service_host_port("127.0.0.1")) == socks_local + 1;
        }));
        EXPECT_EQ(microsocks_->connections_to(service_host_port("localhost")), socks_remote);
        break;
    case Via::socks_resolving_remotely:
        EXPECT_TRUE(poll_until([&] {
            return microsocks_->connections_to(service_host_port("localhost")) == socks_remote + 1;
        }));
        EXPECT_EQ(microsocks_->connections_to(service_host_port("127.0.0.1")), socks_local);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageProxy,
    ::testing::Values(
        PageProxyCase{"http", Via::tinyproxy, "{proxy}"},
        PageProxyCase{"http_with_spaces", Via::tinyproxy, " \u3000{proxy}\n"},
        PageProxyCase{"socks5", Via::socks_resolving_locally, "socks5://127.0.0.1:{port}"},
        PageProxyCase{"socks5h", Via::socks_resolving_remotely, "socks5h://127.0.0.1:{port}"},
        PageProxyCase{"socks5h_capitals", Via::socks_resolving_remotely,
                      "SOCKS5H://127.0.0.1:{port}"}),
    [](const auto& info) { return info.param.name; });

struct NoPageProxyCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const NoPageProxyCase& c) {
        return os << c.name;
    }
    std::optional<std::string> proxy;
};

class EnvironmentProxy : public ProxyTest, public ::testing::WithParamInterface<NoPageProxyCase> {};

TEST_P(EnvironmentProxy, AppliesWhenThePageGivesNone) {
    const FixedProxySource system({tinyproxy_->address(), "", "", ""});
    const std::string path = marked_echo();
    auto answer = get(service().url(path), GetParam().proxy, system);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(poll_until([&] { return tinyproxy_->requests_with(service().url(path)) == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvironmentProxy,
                         ::testing::Values(NoPageProxyCase{"null", std::nullopt},
                                           NoPageProxyCase{"empty", ""},
                                           NoPageProxyCase{"blank", " \t\u3000"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ProxyTest, NoProxyListSendsTheTargetDirect) {
    const FixedProxySource system({tinyproxy_->address(), "", "", "localhost,127.0.0.1"});
    const std::string path = marked_echo();
    auto answer = get(service().url(path), std::nullopt, system);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_FALSE(json::parse(answer->body)["headers"].contains("Via")) << answer->body;
    EXPECT_EQ(tinyproxy_->requests_with(service().url(path)), 0u);
}

TEST_F(ProxyTest, AllProxyCoversAnHttpTarget) {
    const std::string socks = "socks5h://127.0.0.1:" + std::to_string(microsocks_->port());
    const FixedProxySource system({"", "", socks, ""});
    const std::size_t before = microsocks_->connections_to(service_host_port("localhost"));
    auto answer =
        get("http://" + service_host_port("localhost") + marked_echo(), std::nullopt, system);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(poll_until(
        [&] { return microsocks_->connections_to(service_host_port("localhost")) == before + 1; }));
}

// Credentials libcurl cannot use made it connect without the proxy, and nothing told the user.
struct ControlCredentialsCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const ControlCredentialsCase& c) {
        return os << c.name;
    }
    // "{tinyproxy}" and "{microsocks}" stand for the proxies' "127.0.0.1:port".
    std::string proxy;
    std::string error;
};

class ControlCredentials : public ProxyTest,
                           public ::testing::WithParamInterface<ControlCredentialsCase> {
protected:
    static std::string filled(std::string text) {
        for (const auto& [mark, port] :
             {std::pair<std::string, int>{"{tinyproxy}", tinyproxy_->port()},
              {"{microsocks}", microsocks_->port()}}) {
            if (const std::size_t at = text.find(mark); at != std::string::npos) {
                text.replace(at, mark.size(), "127.0.0.1:" + std::to_string(port));
            }
        }
        return text;
    }
};

TEST_P(ControlCredentials, RefuseTheProxyAndSendNothingDirect) {
    RawPeer target("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\ndirect");
    const std::string proxy = filled(GetParam().proxy);
    auto answer = get(target.url("/"), proxy, no_system_proxy());
    ASSERT_FALSE(answer) << answer->body;
    EXPECT_EQ(answer.error(), filled(GetParam().error));

    AppState state;
    RecordingEvents events;
    auto streamed =
        stream_sse({"c", target.url("/"), {}, "", proxy}, state, events, no_system_proxy());
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error(), filled(GetParam().error));
    EXPECT_TRUE(events.events().empty());
    EXPECT_FALSE(target.connected());
}

const std::string kControlRefusal = "（用户名或密码里不能有控制字符）";

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlCredentials,
    ::testing::Values(
        ControlCredentialsCase{"http_line_break_in_user", "http://us%0d%0aX:pw@{tinyproxy}",
                               "代理地址无效：http://us%0d%0aX:***@{tinyproxy}" + kControlRefusal},
        ControlCredentialsCase{"http_nul_in_password", "http://user:p%00w@{tinyproxy}",
                               "代理地址无效：http://user:***@{tinyproxy}" + kControlRefusal},
        ControlCredentialsCase{"http_carriage_return_without_password",
                               "http://user%0D@{tinyproxy}",
                               "代理地址无效：http://user%0D@{tinyproxy}" + kControlRefusal},
        ControlCredentialsCase{"socks5h_line_break_in_user", "socks5h://us%0d%0aX:pw@{microsocks}",
                               "代理地址无效：socks5h://us%0d%0aX:***@{microsocks}" +
                                   kControlRefusal},
        ControlCredentialsCase{"socks5_line_feed_in_password", "socks5://user:pw%0A@{microsocks}",
                               "代理地址无效：socks5://user:***@{microsocks}" + kControlRefusal},
        ControlCredentialsCase{"raw_nul", std::string("http://user:p") + '\0' + "w@{tinyproxy}",
                               "代理地址无效：http://user:***@{tinyproxy}" + kControlRefusal}),
    [](const auto& info) { return info.param.name; });

TEST_F(ProxyTest, SystemProxyWithControlCredentialsIsNotBypassed) {
    RawPeer target("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\ndirect");
    const FixedProxySource system(
        {"http://us%0d%0aX:secret@127.0.0.1:" + std::to_string(tinyproxy_->port()), "", "", ""});
    auto answer = get(target.url("/"), std::nullopt, system);
    ASSERT_FALSE(answer) << answer->body;
    EXPECT_TRUE(answer.error().starts_with("网络错误：")) << answer.error();
    EXPECT_EQ(answer.error().find("secret"), std::string::npos) << answer.error();
    EXPECT_FALSE(target.connected());
}

TEST_F(ProxyTest, NetworkErrorsDoNotShowTheProxyPassword) {
    const FixedProxySource system({"socks4://user:secret@127.0.0.1:1", "", "", ""});
    for (const auto& [proxy, source] :
         {std::pair<std::optional<std::string>, const SystemProxySource*>{
              "socks5h://user:secret@127.0.0.1:1", &no_system_proxy()},
          {std::nullopt, &system}}) {
        auto answer = get(service().url("/test/echo"), proxy, *source);
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().starts_with("网络错误：")) << answer.error();
        EXPECT_EQ(answer.error().find("secret"), std::string::npos) << answer.error();
    }
}

// These two run against the process environment itself, as the app does.
class ProcessEnvironmentProxy : public ProxyTest {
protected:
    ClearedProxyVariables cleared_;
};

TEST_F(ProcessEnvironmentProxy, UpperCaseHttpProxyIsUsed) {
    set_environment_variable("HTTP_PROXY", tinyproxy_->address());
    const std::string path = marked_echo();
    auto answer = http_request({"GET", service().url(path), {}, std::nullopt, std::nullopt});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(poll_until([&] { return tinyproxy_->requests_with(service().url(path)) == 1; }));
}

TEST_F(ProcessEnvironmentProxy, PageProxyReplacesTheEnvironmentAndItsNoProxyList) {
    set_environment_variable("http_proxy", "http://127.0.0.1:9");
    set_environment_variable("NO_PROXY", "127.0.0.1,localhost");
    const std::string path = marked_echo();
    auto answer =
        http_request({"GET", service().url(path), {}, std::nullopt, tinyproxy_->address()});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(poll_until([&] { return tinyproxy_->requests_with(service().url(path)) == 1; }));
}

TEST_F(ProxyTest, StreamFlowsThroughTheProxy) {
    const std::string path = "/test/split-utf8?pause_ms=2&mark=stream";
    AppState state;
    RecordingEvents events;
    auto result = stream_sse({"p", service().url(path), {}, "", tinyproxy_->address()}, state,
                             events, no_system_proxy());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(tinyproxy_->requests_with(service().url(path)), 1u);
    auto direct = get(service().url(path), std::nullopt, no_system_proxy());
    ASSERT_TRUE(direct);
    EXPECT_EQ(events.joined_chunks("p"), direct->body);
    EXPECT_EQ(events.of("p").back().payload["error"], nullptr);
}

TEST_F(ProxyTest, ProxyThatIsNotListeningIsANetworkError) {
    const RefusingPort port;
    const std::string dead = "socks5://127.0.0.1:" + std::to_string(port.port());
    auto answer = get(service().url("/test/echo"), dead, no_system_proxy());
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("网络错误：")) << answer.error();

    AppState state;
    RecordingEvents events;
    ASSERT_TRUE(stream_sse({"z", service().url("/test/echo"), {}, "", dead}, state, events,
                           no_system_proxy()));
    ASSERT_EQ(events.of("z").size(), 1u);
    EXPECT_EQ(events.of("z")[0].payload["status"], 0);
    EXPECT_TRUE(events.of("z")[0].payload["error"].get<std::string>().starts_with("网络错误："));
}

} // namespace
} // namespace quillmere
