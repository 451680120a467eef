#pragma once
// Answers shared by every route: JSON bodies, the error body and SSE frames.
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace quillmere::service {

using Json = nlohmann::ordered_json;

void reply_json(httplib::Response& res, int status, const Json& body);

// {"error": {"code", "message", "retry_after"?, "extra"?}}; a 429 also gets Retry-After.
void reply_error(httplib::Response& res, int status, std::string_view code,
                 std::string_view message, std::optional<int> retry_after = std::nullopt,
                 const Json& extra = nullptr);

// One server-sent event carrying `data`, followed by its blank line.
std::string sse_event(std::string_view data);

// A stream frame that carries one delta of text.
std::string delta_frame(std::string_view model, std::string_view content);

} // namespace quillmere::service
