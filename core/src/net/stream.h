#pragma once
// The task behind stream_sse: one POST whose response body reaches the page piece by piece.
#include <string>

#include "net/app_state.h"
#include "net/http_client.h"
#include "platform/seams.h"

namespace quillmere {

enum class StreamOutcome {
    ended,   // "sse-end" was emitted
    aborted, // stopped by its abort handle; nothing was emitted after that
};

// Sends the request and forwards each piece of a 2xx body as one "sse-chunk" the moment it
// arrives, then one "sse-end" with the status and the error (null when none). Blocks until the
// body ends or the handle is aborted; an abort wakes it at once, even on a silent connection.
StreamOutcome run_stream(HttpClient client, const HttpRequest& request, const std::string& id,
                         StreamAbort& abort, EventSink& events);

} // namespace quillmere
