#include "net/system_proxy.h"

#include <windows.h>

#include <vector>

namespace quillmere {
namespace {

constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::string to_utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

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
    return to_utf8(std::wstring(buffer.data()));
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
