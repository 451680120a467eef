#pragma once
// Network bridge commands: one-shot HTTP requests and server-sent-events streams.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/commands.h"
#include "bridge/context.h"

namespace quillmere {

struct HttpResponse {
    int status = 0;
    std::string body;
};
inline void to_json(nlohmann::ordered_json& j, const HttpResponse& r) {
    j = {{"status", r.status}, {"body", r.body}};
}

std::expected<HttpResponse, std::string> http_request(const HttpRequestArgs& args);

// Runs the stream to its end; its data reaches the page as "sse-chunk" and "sse-end" events.
std::expected<void, std::string> stream_sse(const StreamSseArgs& args, AppState& state,
                                            EventSink& events);
std::expected<void, std::string> stream_cancel(const StreamCancelArgs& args, AppState& state);

} // namespace quillmere
