/*
 * Works out which proxy, if any, one target address goes through. process_proxy_source gives the
 * object that takes a snapshot of the environment and the Internet Settings; choose_system_proxy
 * then decides from a snapshot and the address alone. The environment comes first, and only when
 * its three proxy fields are empty do the Internet Settings count: the target's host is checked
 * against their override list before a proxy is picked from their server text.
 */
#include "net/system_proxy.h"

#include <cstdlib>

#include "net/curl_handles.h"
#include "text/ascii.h"

namespace quillmere {
namespace {

// The first of the names that is set to a non-empty text. Lower case comes first, as in most
// tools. The upper-case HTTP_PROXY is honoured on purpose: libcurl skips it because a CGI
// program may find it set from a request's "Proxy:" header, which cannot happen in a desktop
// program, where the user sets it like the others.
std::string first_set(const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

class ProcessProxySource final : public SystemProxySource {
public:
    SystemProxySettings read() const override {
        SystemProxySettings settings;
        settings.environment.http = first_set("http_proxy", "HTTP_PROXY");
        settings.environment.https = first_set("https_proxy", "HTTPS_PROXY");
        settings.environment.all = first_set("all_proxy", "ALL_PROXY");
        settings.environment.no_proxy = first_set("no_proxy", "NO_PROXY");
        settings.internet = read_internet_settings();
        return settings;
    }
};

// "*" matches any run of characters; letters compare without case.
bool wildcard_match(std::string_view host, std::string_view pattern) {
    std::size_t t = 0;
    std::size_t p = 0;
    // star is the place of the last "*" passed and resume the host position where its run ends. On
    // a mismatch that run grows by one character and matching restarts after the star. With host
    // "aab" and pattern "*ab", the first "a" matches, the second fails against "b", so resume
    // becomes 1 and "ab" then matches to the end.
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < host.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() &&
                   text::ascii_lower(pattern[p]) == text::ascii_lower(host[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The host is used up, and a star still left matches an empty run, so "10.*" accepts "10.".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::string host_of(std::string_view url) {
    CurlUrl parsed(curl_url());
    // Without flags libcurl refuses an address that has no scheme; bypasses_proxy answers false
    // for the empty host returned then.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != 0) {
        return {};
    }
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != 0) {
        return {};
    }
    CurlString owned(host);
    std::string out(owned.get());
    // libcurl keeps the brackets of an IPv6 host; "[::1]" becomes "::1", the form the bypass
    // patterns are compared with.
    if (out.size() >= 2 && out.front() == '[' && out.back() == ']') {
        out = out.substr(1, out.size() - 2);
    }
    return out;
}

std::string with_scheme(std::string_view address, std::string_view scheme) {
    if (address.find("://") != std::string_view::npos) {
        return std::string(address);
    }
    return std::string(scheme) + std::string(address);
}

// ProxyServer is either one "host:port" for every scheme or a list of "scheme=host:port";
// a "socks=" entry is the SOCKS4 proxy that Windows falls back on.
std::string internet_proxy_for(std::string_view server, bool https) {
    if (server.find('=') == std::string_view::npos) {
        const std::string_view address = text::trim_space_tab(server);
        return address.empty() ? std::string() : with_scheme(address, "http://");
    }
    std::string socks;
    while (!server.empty()) {
        const std::size_t end = server.find(';');
        const std::string_view entry = text::trim_space_tab(server.substr(0, end));
        // Moved on before the checks below, so that each continue goes to the next entry and the
        // loop ends.
        server = end == std::string_view::npos ? std::string_view() : server.substr(end + 1);
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = text::trim_space_tab(entry.substr(0, eq));
        const std::string_view address = text::trim_space_tab(entry.substr(eq + 1));
        if (address.empty()) {
            continue;
        }
        if (text::ascii_iequal(key, https ? "https" : "http")) {
            return with_scheme(address, "http://");
        }
        if (text::ascii_iequal(key, "socks")) {
            socks = with_scheme(address, "socks4://");
        }
    }
    return socks;
}

} // namespace

const SystemProxySource& process_proxy_source() {
    static const ProcessProxySource source;
    return source;
}

bool bypasses_proxy(std::string_view host, std::string_view override_list) {
    if (host.empty()) {
        return false;
    }
    while (!override_list.empty()) {
        const std::size_t end = override_list.find(';');
        const std::string_view pattern = text::trim_space_tab(override_list.substr(0, end));
        override_list =
            end == std::string_view::npos ? std::string_view() : override_list.substr(end + 1);
        if (pattern.empty()) {
            continue;
        }
        if (text::ascii_iequal(pattern, "<local>")) {
            // An IPv6 address such as "::1" has no dot either; the colon test keeps it from
            // passing as a local name.
            if (host.find('.') == std::string_view::npos &&
                host.find(':') == std::string_view::npos) {
                return true;
            }
        } else if (wildcard_match(host, pattern)) {
            return true;
        }
    }
    return false;
}

ProxyChoice choose_system_proxy(const SystemProxySettings& settings, std::string_view target_url) {
    const bool https = target_url.starts_with("https://");
    const ProxyEnvironment& env = settings.environment;
    // The environment decides even when it has nothing for this scheme: with only https_proxy set,
    // an http target gets an empty proxy and the Internet Settings are not consulted. A no_proxy
    // value alone does not lead here.
    if (!env.http.empty() || !env.https.empty() || !env.all.empty()) {
        const std::string& own = https ? env.https : env.http;
        return {own.empty() ? env.all : own, env.no_proxy};
    }
    if (!settings.internet || !settings.internet->enabled) {
        return {};
    }
    if (bypasses_proxy(host_of(target_url), settings.internet->override_list)) {
        return {};
    }
    // The override list has been applied above, so no bypass hosts are passed on.
    return {internet_proxy_for(settings.internet->server, https), ""};
}

} // namespace quillmere
