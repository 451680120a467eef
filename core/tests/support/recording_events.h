#pragma once
// An event sink that keeps what the commands sent to the page, for tests to read or wait on.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/seams.h"

namespace quillmere::testing {

struct Event {
    std::string name;
    nlohmann::json payload;
};

// Records every event; safe to emit from the stream's thread while a test waits.
class RecordingEvents final : public EventSink {
public:
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override;
    std::vector<Event> events() const;
    std::vector<Event> of(const std::string& id) const;
    std::string joined_chunks(const std::string& id) const;
    std::size_t count(const std::string& name, const std::string& id) const;
    // Waits until the events satisfy `condition`; true when they did before the deadline.
    bool wait_until(const std::function<bool(const std::vector<Event>&)>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    bool wait_for_chunk(const std::string& id) const;
    bool wait_for_end(const std::string& id) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
};

} // namespace quillmere::testing
