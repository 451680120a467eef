#pragma once
// The system proxy settings that apply when the page gives no proxy: the proxy environment
// variables and, on Windows, the user's Internet Settings.
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The user's Internet Settings as stored by Windows (ProxyEnable, ProxyServer, ProxyOverride).
struct InternetSettings {
    bool enabled = false;
    std::string server;        // "host:port" or "http=host:port;https=host:port;socks=host:port"
    std::string override_list; // "*.example;10.*;<local>"
};

// The proxy environment variables; each empty when unset or set to an empty text.
struct ProxyEnvironment {
    std::string http;     // http_proxy, HTTP_PROXY
    std::string https;    // https_proxy, HTTPS_PROXY
    std::string all;      // all_proxy, ALL_PROXY
    std::string no_proxy; // no_proxy, NO_PROXY
};

struct SystemProxySettings {
    ProxyEnvironment environment;
    std::optional<InternetSettings> internet;
};

// Where the settings are read from; the real one reads the process and the registry.
class SystemProxySource {
public:
    virtual ~SystemProxySource() = default;
    virtual SystemProxySettings read() const = 0;
};

const SystemProxySource& process_proxy_source();

// The user's Internet Settings; nullopt on platforms that have none.
std::optional<InternetSettings> read_internet_settings();

// What the HTTP client is told for one target: the proxy ("" means a direct connection) and
// the hosts that bypass it, in the client's NO_PROXY syntax.
struct ProxyChoice {
    std::string proxy;
    std::string no_proxy;
    bool operator==(const ProxyChoice&) const = default;
};

// The proxy the system settings choose for a target address. Any proxy variable in the
// environment makes the environment decide; otherwise the Internet Settings do.
ProxyChoice choose_system_proxy(const SystemProxySettings& settings, std::string_view target_url);

// Whether a host matches a ProxyOverride list: ";"-separated patterns with "*" wildcards,
// case-insensitive; "<local>" matches every host name without a dot.
bool bypasses_proxy(std::string_view host, std::string_view override_list);

} // namespace quillmere
