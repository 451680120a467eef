/*
 * Packs a chunk and its id into one JSON event, the default for sinks that do not override it.
 */
#include "platform/seams.h"

#include <nlohmann/json.hpp>

namespace quillmere {

void EventSink::emit_chunk(std::string_view id, std::string_view chunk) {
    emit("sse-chunk", {{"id", id}, {"chunk", chunk}});
}

} // namespace quillmere
