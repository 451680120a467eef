#pragma once
// Network bridge commands: one-shot HTTP requests and server-sent-events streams.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/commands.h"
#include "bridge/context.h"
#include "net/system_proxy.h"

namespace quillmere {

struct HttpResponse {
    int status = 0;
    std::string body;
};
inline void to_json(nlohmann::ordered_json& j, const HttpResponse& r) {
    j = {{"status", r.status}, {"body", r.body}};
}

// Sends one request and returns the final response's status and whole body as text, whatever
// the status is; only failures to build, send or read are errors.
std::expected<HttpResponse, std::string>
http_request(const HttpRequestArgs& args, const SystemProxySource& system = process_proxy_source());

// Runs the stream to its end; its data reaches the page as "sse-chunk" and "sse-end" events.
// Fails when the stream could not start or was cancelled (then without "sse-end").
std::expected<void, std::string>
stream_sse(const StreamSseArgs& args, AppState& state, EventSink& events,
           const SystemProxySource& system = process_proxy_source());

// Stops the stream registered under the id, if any; returns at once.
std::expected<void, std::string> stream_cancel(const StreamCancelArgs& args, AppState& state);

} // namespace quillmere
