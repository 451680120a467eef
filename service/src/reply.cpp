/*
 * Builds the service's JSON answers and stream frames; errors go through reply_json, and deltas
 * through sse_event.
 */
#include "reply.h"

namespace quillmere::service {

void reply_json(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

void reply_error(httplib::Response& res, int status, std::string_view code,
                 std::string_view message, std::optional<int> retry_after, const Json& extra) {
    Json error = {{"code", code}, {"message", message}};
    // The delay goes into both the body and the header, whatever the status.
    if (retry_after) {
        error["retry_after"] = *retry_after;
        res.set_header("Retry-After", std::to_string(*retry_after));
    }
    // A null `extra`, the default, leaves the field out.
    if (!extra.is_null()) {
        error["extra"] = extra;
    }
    reply_json(res, status, Json{{"error", error}});
}

// `data` must be a single line, because a line break would end the field; dump() without
// indentation escapes those inside strings.
std::string sse_event(std::string_view data) {
    return "data: " + std::string(data) + "\n\n";
}

std::string delta_frame(std::string_view model, std::string_view content) {
    const Json frame = {{"object", "chat.completion.chunk"},
                        {"model", model},
                        {"choices", Json::array({{{"index", 0},
                                                  {"delta", {{"content", content}}},
                                                  {"finish_reason", nullptr}}})}};
    return sse_event(frame.dump());
}

} // namespace quillmere::service
