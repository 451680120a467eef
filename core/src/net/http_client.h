#pragma once
// The outbound HTTP client: the vetting of target and proxy addresses, a freshly configured
// libcurl handle per call, and one request on it with its response collected as it arrives.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/app_state.h"
#include "net/curl_handles.h"
#include "net/headers.h"
#include "net/system_proxy.h"

namespace quillmere {

inline constexpr long kConnectTimeoutSeconds = 20;
inline constexpr std::uint64_t kRequestTimeoutSeconds = 180;
inline constexpr std::uint64_t kStreamTimeoutSeconds = 1800;

// Only http:// and https:// addresses without white space may be reached.
std::expected<void, std::string> validate_target_url(std::string_view url);

// A client for one call. Nothing is shared between calls, so a changed proxy applies at once.
struct HttpClient {
    CurlEasy easy;
    // The page's proxy, trimmed; when set it replaces the system settings entirely.
    std::optional<std::string> proxy;
    SystemProxySettings system;
};

std::expected<HttpClient, std::string>
build_http_client(std::uint64_t total_timeout_seconds, const std::optional<std::string>& proxy,
                  const SystemProxySource& system = process_proxy_source());

// The method upper-cased; nullopt when the result is not an HTTP token.
std::optional<std::string> normalize_method(std::string_view method);

struct HttpRequest {
    std::string method; // normalised
    std::string url;
    Headers headers;
    std::optional<std::string> body;
};

// One request on its own client. It records the final response's head and buffers body bytes
// until the caller takes them. It stays where it was made: libcurl holds its address.
class Transfer {
public:
    explicit Transfer(HttpClient client) : client_(std::move(client)) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // Wipes the header values and lines: one of them is usually the API key.
    ~Transfer();

    // Configures the request. Fails with the client's description when it cannot be sent as
    // given (a header that is not valid HTTP); the caller reports that as a sending failure.
    std::expected<void, std::string> prepare(HttpRequest request);

    CURL* handle() const { return client_.easy.get(); }
    bool head_received() const { return head_received_; }
    int status() const { return status_; }
    const std::string& content_type() const { return content_type_; }
    // The body bytes that arrived since the last call.
    std::string take_body();
    // Hands body bytes to the listener the moment libcurl writes them, instead of buffering
    // them; a false answer stops the transfer.
    using BodyListener = std::function<bool(std::string_view bytes)>;
    void listen_to_body(BodyListener listener) { listener_ = std::move(listener); }
    // Buffers at most `limit` bytes of a 2xx body and `error_limit` bytes of any other; the first
    // byte beyond stops the transfer (as a write error) and body_cut() tells so afterwards.
    void limit_body(std::size_t limit, std::size_t error_limit);
    bool body_cut() const { return body_cut_; }
    // Makes a blocking transfer end (as aborted by callback) soon after the handle is aborted;
    // must follow prepare(). The handle must outlive the transfer.
    std::expected<void, std::string> stop_on(const StreamAbort& abort);
    // The client's description of a failed transfer, without the proxy's password, followed
    // by the plain explanation after kPlainMarker when there is one (net/failures.h).
    std::string describe(CURLcode code) const;

private:
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
    static int on_progress(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    HttpClient client_; // first in, last out: the handle points into the members below
    HttpRequest request_;
    std::string proxy_in_use_; // kept out of the descriptions shown to the user
    CurlSlist headers_;
    char error_[CURL_ERROR_SIZE] = {};
    bool head_received_ = false;
    int status_ = 0;
    std::string content_type_;
    std::string body_;
    std::size_t body_limit_ = SIZE_MAX;
    std::size_t error_body_limit_ = SIZE_MAX;
    bool body_cut_ = false;
    BodyListener listener_;
};

} // namespace quillmere
