#include "net/http_client.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <mutex>

#include "net/failures.h"
#include "net/proxy_credentials.h"
#include "net/text.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace quillmere {
namespace {

constexpr std::array<std::string_view, 4> kProxySchemes = {"http://", "https://", "socks5://",
                                                           "socks5h://"};

void wipe(std::string& text) {
    sodium_memzero(text.data(), text.size());
}

bool is_token_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, is_token_char);
}

// Field values may hold any byte but the line breaks and NUL, which would end the header early.
bool is_field_value(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

CURLcode global_init() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

// Why libcurl would refuse the proxy address, found before anything is sent; empty when it
// accepts it.
std::string proxy_rejection(const std::string& proxy) {
    CurlUrl parsed(curl_url());
    if (!parsed) {
        return curl_easy_strerror(CURLE_OUT_OF_MEMORY);
    }
    const CURLUcode rc =
        curl_url_set(parsed.get(), CURLUPART_URL, proxy.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) {
        return curl_url_strerror(rc);
    }
    const bool https = text::ascii_iequal(std::string_view(proxy).substr(0, 8), "https://");
    if (https && (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_HTTPS_PROXY) == 0) {
        return "this libcurl cannot reach a proxy over TLS";
    }
    return {};
}

std::expected<std::optional<std::string>, std::string>
vet_proxy(const std::optional<std::string>& proxy) {
    if (!proxy) {
        return std::nullopt;
    }
    const std::string trimmed(text::trim_white_space(*proxy));
    if (trimmed.empty()) {
        return std::nullopt;
    }
    const std::string refused = "代理地址无效：" + without_password(trimmed);
    std::string lower = trimmed;
    std::ranges::transform(lower, lower.begin(), text::ascii_lower);
    if (std::ranges::none_of(kProxySchemes, [&](auto s) { return lower.starts_with(s); })) {
        return std::unexpected(refused);
    }
    if (text::contains_white_space(trimmed)) {
        return std::unexpected(refused + "（不能有空白字符）");
    }
    if (has_control_characters(trimmed)) {
        return std::unexpected(refused + "（用户名或密码里不能有控制字符）");
    }
    if (std::string reason = proxy_rejection(trimmed); !reason.empty()) {
        return std::unexpected(refused + "（" + hide_password(reason, trimmed) + "）");
    }
    return trimmed;
}

} // namespace

std::expected<void, std::string> validate_target_url(std::string_view url) {
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
        return std::unexpected("地址必须以http://或https://开头");
    }
    if (text::contains_white_space(url)) {
        return std::unexpected("地址里不能有空白字符");
    }
    return {};
}

std::expected<HttpClient, std::string> build_http_client(std::uint64_t total_timeout_seconds,
                                                         const std::optional<std::string>& proxy,
                                                         const SystemProxySource& system) {
    auto vetted = vet_proxy(proxy);
    if (!vetted) {
        return std::unexpected(std::move(vetted).error());
    }
    const std::string failed = "HTTP客户端创建失败：";
    if (const CURLcode rc = global_init(); rc != CURLE_OK) {
        return std::unexpected(failed + curl_easy_strerror(rc));
    }
    HttpClient client;
    client.easy.reset(curl_easy_init());
    if (!client.easy) {
        return std::unexpected(failed + "libcurl could not create a handle");
    }
    CURL* h = client.easy.get();
    const long total_ms =
        static_cast<long>(std::min<std::uint64_t>(total_timeout_seconds, LONG_MAX / 1000) * 1000);
    for (const CURLcode rc : {
             // Several clients run on threads of their own; signals would hit any of them.
             curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L),
             curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds),
             curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total_ms),
             // The proxy's own answer to CONNECT is not the response the caller asked for.
             curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
             // The vetting of targets admits only these; the client holds to them on its own.
             curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"),
             curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
         }) {
        if (rc != CURLE_OK) {
            return std::unexpected(failed + curl_easy_strerror(rc));
        }
    }
    if (*vetted) {
        // NOPROXY is emptied as well: libcurl would otherwise still read NO_PROXY itself.
        for (const CURLcode rc : {curl_easy_setopt(h, CURLOPT_PROXY, (*vetted)->c_str()),
                                  curl_easy_setopt(h, CURLOPT_NOPROXY, "")}) {
            if (rc != CURLE_OK) {
                return std::unexpected("代理地址无效：" + without_password(**vetted) + "（" +
                                       curl_easy_strerror(rc) + "）");
            }
        }
        client.proxy = std::move(*vetted);
    } else {
        client.system = system.read();
    }
    return client;
}

std::optional<std::string> normalize_method(std::string_view method) {
    std::string upper = to_upper(method);
    if (!is_token(upper)) {
        return std::nullopt;
    }
    return upper;
}

Transfer::~Transfer() {
    for (curl_slist* node = headers_.get(); node != nullptr; node = node->next) {
        sodium_memzero(node->data, std::strlen(node->data));
    }
    for (auto& [name, value] : request_.headers) {
        wipe(value);
    }
}

std::expected<void, std::string> Transfer::prepare(HttpRequest request) {
    request_ = std::move(request);
    bool has_content_type = false;
    for (const auto& [name, value] : request_.headers) {
        if (!is_token(name)) {
            return std::unexpected("invalid HTTP header name \"" + name + "\"");
        }
        if (!is_field_value(value)) {
            return std::unexpected("invalid value of HTTP header \"" + name + "\"");
        }
        has_content_type = has_content_type || text::ascii_iequal(name, "Content-Type");
        // "Name;" is libcurl's way to send a header with an empty value. The line is built in
        // one buffer of its final size, so no reallocation leaves a copy of the value behind.
        std::string line;
        line.reserve(name.size() + 2 + value.size());
        line.append(name).append(value.empty() ? ";" : ": ").append(value);
        const bool appended = append(headers_, line);
        wipe(line);
        if (!appended) {
            return std::unexpected(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        }
    }
    // Methods that define a meaning for content announce even an absent body as
    // "Content-Length: 0"; without any length many servers wait for a body that never comes.
    if (!request_.body &&
        (request_.method == "POST" || request_.method == "PUT" || request_.method == "PATCH")) {
        request_.body.emplace();
    }
    // libcurl labels a body as a form unless told otherwise; the caller names its own type.
    if (request_.body && !has_content_type && !append(headers_, "Content-Type:")) {
        return std::unexpected(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    }

    CURL* h = handle();
    CURLcode rc = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) {
            rc = curl_easy_setopt(h, option, value);
        }
    };
    set(CURLOPT_URL, request_.url.c_str());
    if (request_.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else if (request_.body) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
        set(CURLOPT_POSTFIELDS, request_.body->data());
        if (request_.method != "POST") {
            set(CURLOPT_CUSTOMREQUEST, request_.method.c_str());
        }
    } else if (request_.method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else {
        set(CURLOPT_CUSTOMREQUEST, request_.method.c_str());
    }
    set(CURLOPT_HTTPHEADER, headers_.get());
    set(CURLOPT_ERRORBUFFER, error_);
    set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    if (!client_.proxy) {
        // Both options are always set, so that libcurl never reads the environment on its own
        // (it would skip HTTP_PROXY, and an empty PROXY means a direct connection).
        ProxyChoice choice = choose_system_proxy(client_.system, request_.url);
        // libcurl would go direct with such credentials; the user asked for a proxy.
        if (has_control_characters(choice.proxy)) {
            return std::unexpected("the system proxy's user name or password holds a control "
                                   "character");
        }
        proxy_in_use_ = std::move(choice.proxy);
        set(CURLOPT_PROXY, proxy_in_use_.c_str());
        set(CURLOPT_NOPROXY, choice.no_proxy.c_str());
    } else {
        proxy_in_use_ = *client_.proxy;
    }
    if (rc != CURLE_OK) {
        return std::unexpected(curl_easy_strerror(rc));
    }
    return {};
}

std::string Transfer::take_body() {
    std::string out;
    out.swap(body_);
    return out;
}

std::string Transfer::describe(CURLcode code) const {
    std::string text = hide_password(
        error_[0] != '\0' ? std::string(error_) : curl_easy_strerror(code), proxy_in_use_);
    if (const std::string plain = plain_network_failure(code, proxy_in_use_); !plain.empty()) {
        text += kPlainMarker;
        text += plain;
    }
    return text;
}

void Transfer::limit_body(std::size_t limit, std::size_t error_limit) {
    body_limit_ = limit;
    error_body_limit_ = error_limit;
}

std::expected<void, std::string> Transfer::stop_on(const StreamAbort& abort) {
    CURL* h = handle();
    for (const CURLcode rc :
         {curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress),
          curl_easy_setopt(h, CURLOPT_XFERINFODATA,
                           static_cast<void*>(const_cast<StreamAbort*>(&abort))),
          curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L)}) {
        if (rc != CURLE_OK) {
            return std::unexpected(curl_easy_strerror(rc));
        }
    }
    return {};
}

int Transfer::on_progress(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const StreamAbort*>(abort)->aborted() ? 1 : 0;
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);
    if (t.head_received_) {
        return line.size(); // trailers
    }
    if (line.starts_with("HTTP/")) {
        t.content_type_.clear(); // a new response (after an interim 1xx one)
    } else if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(t.handle(), CURLINFO_RESPONSE_CODE, &code);
        if (code >= 200) {
            t.head_received_ = true;
            t.status_ = static_cast<int>(code);
        }
    } else if (const std::size_t colon = line.find(':');
               colon != std::string_view::npos &&
               text::ascii_iequal(line.substr(0, colon), "Content-Type")) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() &&
               std::string_view(" \t\r\n").find(value.front()) != std::string_view::npos) {
            value.remove_prefix(1);
        }
        while (!value.empty() &&
               std::string_view(" \t\r\n").find(value.back()) != std::string_view::npos) {
            value.remove_suffix(1);
        }
        t.content_type_ = std::string(value);
    }
    return line.size();
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const std::string_view bytes(data, size * count);
    if (t.listener_) {
        return t.listener_(bytes) ? bytes.size() : CURL_WRITEFUNC_ERROR;
    }
    const bool success = t.status_ >= 200 && t.status_ <= 299;
    const std::size_t limit = success ? t.body_limit_ : t.error_body_limit_;
    if (bytes.size() > limit - std::min(limit, t.body_.size())) {
        t.body_.append(bytes.substr(0, limit - std::min(limit, t.body_.size())));
        t.body_cut_ = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t.body_.append(bytes);
    return bytes.size();
}

} // namespace quillmere
