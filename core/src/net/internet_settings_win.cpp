#include "net/system_proxy.h"

#include <windows.h>

#include <vector>

#include "text/wide.h"

namespace quillmere {
namespace {

constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A REG_SZ value of the key; empty when it is missing or not a text.
std::string read_text(const wchar_t* name) {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
        return {};
    }
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_SZ, nullptr, buffer.data(),
                     &bytes) != ERROR_SUCCESS) {
        return {};
    }
    return text::to_utf8(buffer.data());
}

} // namespace

std::optional<InternetSettings> read_internet_settings() {
    DWORD enabled = 0;
    DWORD size = sizeof(enabled);
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"ProxyEnable", RRF_RT_REG_DWORD, nullptr, &enabled,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    InternetSettings settings;
    settings.enabled = enabled != 0;
    settings.server = read_text(L"ProxyServer");
    settings.override_list = read_text(L"ProxyOverride");
    return settings;
}

} // namespace quillmere
