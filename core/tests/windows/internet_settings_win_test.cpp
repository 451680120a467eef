/*
 * Checks how the current user's Windows proxy settings are read from the registry and turned into
 * the proxy for a URL. The fixture first points HKEY_CURRENT_USER at a scratch key, so the setters
 * and read_internet_settings() meet in the same place without passing a key around. Two tests look
 * at the reader's result; the table goes one step further and feeds that result to
 * choose_system_proxy. Values have to be written before choice_for() is called, because it reads
 * the registry anew on each call.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "net/system_proxy.h"

namespace quillmere {
namespace {

constexpr const wchar_t* kSettingsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// For the length of one test the current user's registry is a scratch key of its own
// (RegOverridePredefKey), so the values written here never touch the real Internet Settings.
// The key is the process's own: CTest runs the cases side by side.
class InternetSettingsRegistry : public ::testing::Test {
protected:
    const std::wstring scratch_key =
        L"Software\\Quillmere tests\\current user " + std::to_wstring(GetCurrentProcessId());

    void SetUp() override {
        // Clears what an earlier run with the same process id may have left. The result is ignored
        // since the key is normally absent. This has to come before the override, while the path
        // still resolves in the real registry of the user.
        RegDeleteTreeW(HKEY_CURRENT_USER, scratch_key.c_str());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratch_key.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &scratch_, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, scratch_), ERROR_SUCCESS);
    }
    void TearDown() override {
        // Lifting the override comes first: while it is active, the path below would be looked up
        // inside the scratch key itself, and the real tree would stay behind.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(scratch_);
        RegDeleteTreeW(HKEY_CURRENT_USER, scratch_key.c_str());
    }

    void set_enabled(DWORD value) {
        // RegSetKeyValueW creates the subkey when it is missing, so no test has to make
        // kSettingsKey, and a test that sets nothing sees no such key at all.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, L"ProxyEnable", REG_DWORD,
                                  &value, sizeof(value)),
                  ERROR_SUCCESS);
    }
    void set_text(const wchar_t* name, const std::wstring& value) {
        // The size of a REG_SZ is in bytes and includes the terminating null: "10.*" has 4
        // characters, so (4 + 1) * 2 = 10 bytes.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, name, REG_SZ, value.c_str(),
                                  DWORD((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    // What the system settings choose for a target when no proxy variable is set.
    static ProxyChoice choice_for(const std::string& url) {
        return choose_system_proxy({{}, read_internet_settings()}, url);
    }

private:
    HKEY scratch_ = nullptr;
};

TEST_F(InternetSettingsRegistry, NoSettingsAtAllIsNone) {
    EXPECT_EQ(read_internet_settings(), std::nullopt);
    EXPECT_EQ(choice_for("https://api.example/v1"), (ProxyChoice{"", ""}));
}

TEST_F(InternetSettingsRegistry, ReadsTheThreeValuesAsStored) {
    set_enabled(1);
    set_text(L"ProxyServer", L"http=代理.corp:80;https=s.corp:443");
    set_text(L"ProxyOverride", L"*.corp;<local>");
    auto settings = read_internet_settings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_TRUE(settings->enabled);
    // The server list comes back whole, as narrow text with the Chinese host name intact. Picking
    // the entry for a scheme belongs to the choice, not to the reader.
    EXPECT_EQ(settings->server, "http=代理.corp:80;https=s.corp:443");
    EXPECT_EQ(settings->override_list, "*.corp;<local>");
}

struct RegistryCase {
    std::string label;
    DWORD enabled;
    std::wstring server;
    std::wstring override_list;
    std::string url;
    std::string proxy; // "" for a direct connection
};

// Each row runs the inherited SetUp and TearDown, so a ProxyOverride written for one row cannot
// reach the next.
class InternetSettingsChoice : public InternetSettingsRegistry,
                               public ::testing::WithParamInterface<RegistryCase> {};

TEST_P(InternetSettingsChoice, ChoosesTheProxyTheUserSet) {
    const auto& c = GetParam();
    set_enabled(c.enabled);
    set_text(L"ProxyServer", c.server);
    // An empty list leaves the value out of the registry instead of storing an empty string, so
    // these rows also cover a missing ProxyOverride.
    if (!c.override_list.empty()) {
        set_text(L"ProxyOverride", c.override_list);
    }
    EXPECT_EQ(choice_for(c.url), (ProxyChoice{c.proxy, ""}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, InternetSettingsChoice,
    ::testing::Values(
        RegistryCase{"one_proxy_for_all_https", 1, L"127.0.0.1:7890", L"", "https://api.example/v1",
                     "http://127.0.0.1:7890"},
        RegistryCase{"one_proxy_for_all_http", 1, L"127.0.0.1:7890", L"", "http://api.example/",
                     "http://127.0.0.1:7890"},
        RegistryCase{"disabled", 0, L"127.0.0.1:7890", L"", "https://api.example/v1", ""},
        RegistryCase{"per_scheme_https", 1, L"http=h.corp:80;https=s.corp:443", L"",
                     "https://api.example/", "http://s.corp:443"},
        RegistryCase{"per_scheme_http", 1, L"http=h.corp:80;https=s.corp:443", L"",
                     "http://api.example/", "http://h.corp:80"},
        RegistryCase{"per_scheme_missing", 1, L"https=s.corp:443", L"", "http://api.example/", ""},
        RegistryCase{"socks_entry", 1, L"ftp=f.corp:21;socks=k.corp:1080", L"",
                     "https://api.example/", "socks4://k.corp:1080"},
        RegistryCase{"scheme_entry_before_socks", 1, L"socks=k.corp:1080;https=s.corp:443", L"",
                     "https://api.example/", "http://s.corp:443"},
        RegistryCase{"local_bypasses_plain_names", 1, L"p.corp:8080", L"*.corp;<local>",
                     "http://intranet:8000/", ""},
        RegistryCase{"local_keeps_dotted_names", 1, L"p.corp:8080", L"<local>",
                     "https://api.example/", "http://p.corp:8080"},
        RegistryCase{"wildcard_bypass", 1, L"p.corp:8080", L"*.example; 10.*",
                     "https://user@api.example:8443/v1", ""},
        RegistryCase{"address_bypass", 1, L"p.corp:8080", L"10.*", "http://10.1.2.3/", ""}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere
