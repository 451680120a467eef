#include "net/commands.h"

namespace quillmere {

std::expected<HttpResponse, std::string> http_request(const HttpRequestArgs&) {
    return std::unexpected("not available yet");
}

std::expected<void, std::string> stream_sse(const StreamSseArgs&, AppState&, EventSink&) {
    return std::unexpected("not available yet");
}

std::expected<void, std::string> stream_cancel(const StreamCancelArgs&, AppState&) {
    return std::unexpected("not available yet");
}

} // namespace quillmere
