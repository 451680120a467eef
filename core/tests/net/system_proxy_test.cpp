/*
 * Checks how a proxy is picked for a URL, from settings given as plain values up to the real
 * process environment. The first two tables call choose_system_proxy and bypasses_proxy on values
 * built in the test, so the Windows rules are exercised without reading any system setting. The
 * later tests write real environment variables and read them back through process_proxy_source,
 * with a fixture that undoes its changes in TearDown. They share the process's environment, so
 * each one clears the eight proxy variables before setting its own and reading.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "net/system_proxy.h"

namespace quillmere {
namespace {

struct ChoiceCase {
    std::string name;
    // GoogleTest prints a parameter through this operator; without it a failing case would be
    // shown as a raw dump of the struct's bytes.
    friend std::ostream& operator<<(std::ostream& os, const ChoiceCase& c) { return os << c.name; }
    SystemProxySettings settings;
    std::string url;
    // An empty proxy stands for a direct connection, and the rows that expect one expect an empty
    // no_proxy too.
    ProxyChoice expected;
};

class ChooseSystemProxy : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseSystemProxy, PicksTheProxyForTheTargetScheme) {
    const ChoiceCase& c = GetParam();
    const ProxyChoice choice = choose_system_proxy(c.settings, c.url);
    // The two fields are compared apart, so a failure shows which one is off and ProxyChoice needs
    // no equality operator here.
    EXPECT_EQ(choice.proxy, c.expected.proxy);
    EXPECT_EQ(choice.no_proxy, c.expected.no_proxy);
}

// Settings with environment values and no Windows part. The arguments are all strings, so the
// compiler won't catch a wrong order: http, https, all, then no_proxy.
SystemProxySettings env(std::string http, std::string https, std::string all,
                        std::string no_proxy = "") {
    return {{std::move(http), std::move(https), std::move(all), std::move(no_proxy)}, std::nullopt};
}

// Settings with an empty environment, so that the Windows part decides; a filled environment value
// for the target would win over it.
SystemProxySettings windows(bool enabled, std::string server, std::string override_list = "") {
    return {{}, InternetSettings{enabled, std::move(server), std::move(override_list)}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseSystemProxy,
    ::testing::Values(
        ChoiceCase{"nothing_set_is_direct", {}, "https://api.example/v1", {"", ""}},
        ChoiceCase{"http_target_uses_http_proxy",
                   env("http://h:1", "http://s:2", ""),
                   "http://api.example/",
                   {"http://h:1", ""}},
        ChoiceCase{"https_target_uses_https_proxy",
                   env("http://h:1", "http://s:2", ""),
                   "https://api.example/",
                   {"http://s:2", ""}},
        ChoiceCase{"all_proxy_fills_in",
                   env("", "", "socks5h://a:3", "localhost"),
                   "https://api.example/",
                   {"socks5h://a:3", "localhost"}},
        ChoiceCase{"other_scheme_only_is_direct",
                   env("", "http://s:2", ""),
                   "http://api.example/",
                   {"", ""}},
        ChoiceCase{"no_proxy_passed_on",
                   env("http://h:1", "", "", "127.0.0.1,.corp"),
                   "http://x.corp/",
                   {"http://h:1", "127.0.0.1,.corp"}},
        ChoiceCase{"environment_wins_over_windows",
                   {{"http://env:1", "", "", ""}, InternetSettings{true, "win:8080", ""}},
                   "http://api.example/",
                   {"http://env:1", ""}},
        ChoiceCase{"windows_one_server",
                   windows(true, "win:8080"),
                   "https://api.example/",
                   {"http://win:8080", ""}},
        ChoiceCase{
            "windows_disabled", windows(false, "win:8080"), "https://api.example/", {"", ""}},
        ChoiceCase{"windows_per_scheme",
                   windows(true, "http=h:80;https=s:443"),
                   "https://api.example/",
                   {"http://s:443", ""}},
        ChoiceCase{"windows_socks_fallback",
                   windows(true, "ftp=f:21; socks=k:1080"),
                   "https://api.example/",
                   {"socks4://k:1080", ""}},
        ChoiceCase{"windows_scheme_missing",
                   windows(true, "https=s:443"),
                   "http://api.example/",
                   {"", ""}},
        ChoiceCase{"windows_override_bypasses",
                   windows(true, "win:8080", "*.example;<local>"),
                   "https://api.example/v1",
                   {"", ""}},
        ChoiceCase{"windows_override_other_host",
                   windows(true, "win:8080", "*.corp"),
                   "https://api.example/v1",
                   {"http://win:8080", ""}}),
    [](const auto& info) { return info.param.name; });

struct BypassCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const BypassCase& c) { return os << c.name; }
    std::string host;
    std::string list;
    bool bypass;
};

class BypassesProxy : public ::testing::TestWithParam<BypassCase> {};

// The first argument is a bare host, not a URL, and the second is the whole semicolon-separated
// list, in which one matching pattern is enough.
TEST_P(BypassesProxy, MatchesWindowsOverridePatterns) {
    EXPECT_EQ(bypasses_proxy(GetParam().host, GetParam().list), GetParam().bypass);
}

// A pattern has to cover the whole host: api.example does not match xapi.example, and
// *.corp.example does not match corp.example because the dot belongs to the pattern. A star may
// span dots, so build-*.example takes in build-7.ci.example. The bracketed local entry matches
// intranet, which has no dot, but not a.b.
INSTANTIATE_TEST_SUITE_P(
    Cases, BypassesProxy,
    ::testing::Values(BypassCase{"empty_list", "a.example", "", false},
                      BypassCase{"suffix_wildcard", "api.corp.example", "*.corp.example", true},
                      BypassCase{"suffix_needs_the_dot", "corp.example", "*.corp.example", false},
                      BypassCase{"prefix_wildcard", "10.1.2.3", "a.b; 10.*", true},
                      BypassCase{"case_insensitive", "API.Example", "api.example", true},
                      BypassCase{"local_plain_name", "intranet", "<local>", true},
                      BypassCase{"local_not_dotted", "a.b", "<LOCAL>", false},
                      BypassCase{"middle_wildcard", "build-7.ci.example", "build-*.example", true},
                      BypassCase{"no_partial_match", "xapi.example", "api.example", false}),
    [](const auto& info) { return info.param.name; });

// Sets the proxy variables for one test and restores what was there before.
class ProcessEnvironment : public ::testing::Test {
protected:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // Has to run before setenv, which may invalidate the pointer that getenv returned; the
        // std::string keeps its own copy.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value, 1);
    }
    void TearDown() override {
        // A name is saved twice when a test sets it after clear_all. The first save holds the
        // value from before the test, so it has to be written back last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            // A variable that was empty before is written back as empty, while one that was absent
            // is removed again.
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    // Hides whatever proxies the machine has set. It belongs at the start of a test, since a later
    // call would wipe the values the test has just written.
    void clear_all() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            set(name, "");
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ProcessEnvironment, UpperCaseHttpProxyIsHonoured) {
    clear_all();
    set("HTTP_PROXY", "http://upper:1");
    set("NO_PROXY", "localhost");
    const SystemProxySettings settings = process_proxy_source().read();
    EXPECT_EQ(settings.environment.http, "http://upper:1");
    EXPECT_EQ(settings.environment.no_proxy, "localhost");
}

TEST_F(ProcessEnvironment, LowerCaseWinsAndEmptyCountsAsUnset) {
    clear_all();
    set("https_proxy", "http://lower:1");
    set("HTTPS_PROXY", "http://upper:1");
    set("all_proxy", "");
    set("ALL_PROXY", "socks5://upper:2");
    const SystemProxySettings settings = process_proxy_source().read();
    EXPECT_EQ(settings.environment.https, "http://lower:1");
    // A reader that stopped at the lower-case name because it exists, though empty, would give ""
    // here.
    EXPECT_EQ(settings.environment.all, "socks5://upper:2");
    EXPECT_EQ(settings.environment.http, "");
}

// Each variable, alone in either case, lands in its own setting.
struct VariableCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const VariableCase& c) {
        return os << c.name;
    }
    const char* variable;
    // A pointer to member picks the setting to check, so one test body serves all eight rows.
    std::string ProxyEnvironment::*setting;
};

class ProcessEnvironmentVariable : public ProcessEnvironment,
                                   public ::testing::WithParamInterface<VariableCase> {};

TEST_P(ProcessEnvironmentVariable, IsReadIntoItsSetting) {
    // Without this, a value already in the environment, such as the other form of the same name,
    // could supply the result.
    clear_all();
    set(GetParam().variable, "value-of-one");
    const ProxyEnvironment environment = process_proxy_source().read().environment;
    EXPECT_EQ(environment.*GetParam().setting, "value-of-one");
    for (auto other : {&ProxyEnvironment::http, &ProxyEnvironment::https, &ProxyEnvironment::all,
                       &ProxyEnvironment::no_proxy}) {
        if (other != GetParam().setting) {
            EXPECT_EQ(environment.*other, "");
        }
    }
}

// The last argument builds the test names from the case names, so these must be unique and hold
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessEnvironmentVariable,
    ::testing::Values(VariableCase{"http_lower", "http_proxy", &ProxyEnvironment::http},
                      VariableCase{"http_upper", "HTTP_PROXY", &ProxyEnvironment::http},
                      VariableCase{"https_lower", "https_proxy", &ProxyEnvironment::https},
                      VariableCase{"https_upper", "HTTPS_PROXY", &ProxyEnvironment::https},
                      VariableCase{"all_lower", "all_proxy", &ProxyEnvironment::all},
                      VariableCase{"all_upper", "ALL_PROXY", &ProxyEnvironment::all},
                      VariableCase{"no_proxy_lower", "no_proxy", &ProxyEnvironment::no_proxy},
                      VariableCase{"no_proxy_upper", "NO_PROXY", &ProxyEnvironment::no_proxy}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace quillmere
