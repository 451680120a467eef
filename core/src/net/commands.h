#pragma once
// Network bridge commands: one-shot HTTP requests and server-sent-events streams.
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "net/app_state.h"
#include "net/headers.h"
#include "net/system_proxy.h"
#include "platform/seams.h"

namespace quillmere {

// Each argument struct lists its record's members in the order they are decoded, so that the
// first fault in that order is the one reported.
struct HttpRequestArgs {
    std::string method;
    std::string url;
    Headers headers;
    std::optional<std::string> body;
    std::optional<std::string> proxy;
    static constexpr auto fields() {
        using A = HttpRequestArgs;
        return std::make_tuple(std::pair{"method", &A::method}, std::pair{"url", &A::url},
                               std::pair{"headers", &A::headers}, std::pair{"body", &A::body},
                               std::pair{"proxy", &A::proxy});
    }
};

struct StreamSseArgs {
    std::string id;
    std::string url;
    Headers headers;
    std::string body;
    std::optional<std::string> proxy;
    static constexpr auto fields() {
        using A = StreamSseArgs;
        return std::make_tuple(std::pair{"id", &A::id}, std::pair{"url", &A::url},
                               std::pair{"headers", &A::headers}, std::pair{"body", &A::body},
                               std::pair{"proxy", &A::proxy});
    }
};

struct StreamCancelArgs {
    std::string id;
    static constexpr auto fields() {
        return std::make_tuple(std::pair{"id", &StreamCancelArgs::id});
    }
};

struct HttpResponse {
    int status = 0;
    std::string body;
};
inline void to_json(nlohmann::ordered_json& j, const HttpResponse& r) {
    j = {{"status", r.status}, {"body", r.body}};
}

// What one answer may bring: a larger 2xx body is a failure of its own, a longer error body is
// cut (an error is shown in a line or two).
inline constexpr std::size_t kResponseBodyLimit = 8 * 1024 * 1024;
inline constexpr std::size_t kErrorBodyLimit = 64 * 1024;

// Sends one request and returns the final response's status and body as text, whatever the
// status is; only failures to build, send or read, and a 2xx body beyond `body_limit`, are
// errors. An abort of `stop` ends the request within about a second.
std::expected<HttpResponse, std::string>
http_request(const HttpRequestArgs& args, const SystemProxySource& system = process_proxy_source(),
             std::size_t body_limit = kResponseBodyLimit, const StreamAbort* stop = nullptr);

// The page's one-shot request: registered with the outstanding ones of its method and address,
// so that a newer one of the kind beyond their bound stops it.
std::expected<HttpResponse, std::string>
http_request(const HttpRequestArgs& args, RequestRegistry& outstanding,
             const SystemProxySource& system = process_proxy_source());

// Runs the stream to its end; its data reaches the page as "sse-chunk" and "sse-end" events.
// Fails when the stream could not start or was cancelled (then without "sse-end").
std::expected<void, std::string>
stream_sse(const StreamSseArgs& args, AppState& state, EventSink& events,
           const SystemProxySource& system = process_proxy_source());

// Stops the stream registered under the id, if any; returns at once.
std::expected<void, std::string> stream_cancel(const StreamCancelArgs& args, AppState& state);

} // namespace quillmere
