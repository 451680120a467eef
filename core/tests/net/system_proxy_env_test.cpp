// The proxy variables read from the process's environment. POSIX only: Windows' variable names
// are case-insensitive, so the lower-case and upper-case forms are one variable there.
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

// Sets the proxy variables for one test and restores what was there before.
class ProcessEnvironment : public ::testing::Test {
protected:
    // Saves the present value before overwriting it, so TearDown can undo the call. A second call
    // for a name saves what the first one wrote, which is why one name can have several entries in
    // saved_.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied into a std::string before setenv runs, because the pointer from
        // getenv may go stale once the variable changes. nullopt keeps an absent variable apart
        // from one set to an empty string.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value, 1);
    }
    void TearDown() override {
        // Newest entry first: after clear_all and then set, HTTP_PROXY has two entries, the
        // original value and then "". Undoing them in reverse writes the original last; going
        // forward would leave the variable empty for later tests.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    // Sets the variables to empty rather than removing them, so the tests built on it need the
    // reader to treat empty as unset. Going through set also gets the machine's own proxy values
    // saved before they are hidden.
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
    // Both https names are filled here, so lower case has to win, and all_proxy is empty, so the
    // reader must move on to ALL_PROXY.
    const SystemProxySettings settings = process_proxy_source().read();
    EXPECT_EQ(settings.environment.https, "http://lower:1");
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
    std::string ProxyEnvironment::*setting;
};

// Takes WithParamInterface rather than TestWithParam because ProcessEnvironment already derives
// from ::testing::Test, and a second Test base would be ambiguous.
class ProcessEnvironmentVariable : public ProcessEnvironment,
                                   public ::testing::WithParamInterface<VariableCase> {};

TEST_P(ProcessEnvironmentVariable, IsReadIntoItsSetting) {
    clear_all();
    set(GetParam().variable, "value-of-one");
    const ProxyEnvironment environment = process_proxy_source().read().environment;
    EXPECT_EQ(environment.*GetParam().setting, "value-of-one");
    for (auto other : {&ProxyEnvironment::http, &ProxyEnvironment::https, &ProxyEnvironment::all,
                       &ProxyEnvironment::no_proxy}) {
        // The three settings whose variables were left empty must stay empty; this catches a value
        // that lands in two settings.
        if (other != GetParam().setting) {
            EXPECT_EQ(environment.*other, "");
        }
    }
}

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
