#include "net/proxy_credentials.h"

#include <algorithm>
#include <optional>

#include "text/ascii.h"

namespace quillmere {
namespace {

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

std::string percent_decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const int high = s[i] == '%' && i + 2 < s.size() ? text::hex_digit_value(s[i + 1]) : -1;
        const int low = high >= 0 ? text::hex_digit_value(s[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Where the user information ("user:password") lies: between "://" and the last "@" of the
// authority, which ends at the first "/", "?" or "#".
struct UserInfo {
    std::size_t start;
    std::size_t size;
};

std::optional<UserInfo> user_info(std::string_view proxy) {
    const std::size_t scheme_end = proxy.find("://");
    if (scheme_end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t start = scheme_end + 3;
    const std::string_view authority =
        proxy.substr(start, proxy.find_first_of("/?#", start) - start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return UserInfo{start, at};
}

} // namespace

bool has_control_characters(std::string_view proxy) {
    const auto control = [](char c) { return is_control(static_cast<unsigned char>(c)); };
    if (std::ranges::any_of(proxy, control)) {
        return true;
    }
    const auto info = user_info(proxy);
    return info &&
           std::ranges::any_of(percent_decoded(proxy.substr(info->start, info->size)), control);
}

std::string without_password(std::string_view proxy) {
    std::string out(proxy);
    const auto info = user_info(proxy);
    if (!info) {
        return out;
    }
    const std::size_t colon = proxy.substr(info->start, info->size).find(':');
    if (colon == std::string_view::npos || colon + 1 == info->size) {
        return out;
    }
    const std::size_t password = info->start + colon + 1;
    out.replace(password, info->start + info->size - password, "***");
    return out;
}

std::string hide_password(std::string text, std::string_view proxy) {
    const std::string shown = without_password(proxy);
    if (proxy.empty() || shown == proxy) {
        return text;
    }
    for (std::size_t at = text.find(proxy); at != std::string::npos;
         at = text.find(proxy, at + shown.size())) {
        text.replace(at, proxy.size(), shown);
    }
    return text;
}

} // namespace quillmere
