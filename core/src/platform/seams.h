#pragma once
// The seams between the commands and the world outside the core: events to the page, the
// default open action and the user's folders. The shell provides the real ones; tests doubles.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quillmere {

// Sends a named event with a JSON payload to every listener in the page.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view name, const nlohmann::ordered_json& payload) = 0;
    // One "sse-chunk" {id, chunk}: the page sees the same event. A sink may carry the text as it
    // is instead of as a JSON payload (a stream's chunks are most of what crosses to the page).
    virtual void emit_chunk(std::string_view id, std::string_view chunk);
};

// The operating system's default open action for a web address or a folder: the target is
// passed as one argument, no shell reads it, nothing waits for the opened program.
class Opener {
public:
    virtual ~Opener() = default;
    virtual std::expected<void, std::string> open(const std::string& target) = 0;
};

// Folders the results store falls back on; empty when the platform cannot tell.
struct AppPaths {
    std::string executable; // full path of the running executable (UTF-8)
    std::string local_data; // per-user local application data joined with the identifier
    std::string temp;       // the system's temporary folder
};

} // namespace quillmere
