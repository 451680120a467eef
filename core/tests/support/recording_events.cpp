/*
 * Collects emitted events under a mutex and wakes waiting tests on each one. The readers work on a
 * copy taken by events, with of filtering it by id and joined_chunks and count building on of. The
 * waiting methods instead test their condition on the live list while holding the lock.
 */
#include "recording_events.h"

#include <algorithm>

namespace quillmere::testing {

void RecordingEvents::emit(std::string_view name, const nlohmann::ordered_json& payload) {
    std::lock_guard lock(mutex_);
    // Going through text turns the ordered object into a plain one, so comparisons in tests do not
    // depend on the order of keys.
    events_.push_back({std::string(name), nlohmann::json::parse(payload.dump())});
    changed_.notify_all();
}

std::vector<Event> RecordingEvents::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<Event> RecordingEvents::of(const std::string& id) const {
    std::vector<Event> out;
    // events returns a copy and releases the lock, so the filtering does not hold up a thread that
    // is emitting.
    for (const Event& e : events()) {
        if (e.payload.value("id", "") == id) {
            out.push_back(e);
        }
    }
    return out;
}

std::string RecordingEvents::joined_chunks(const std::string& id) const {
    std::string out;
    for (const Event& e : of(id)) {
        if (e.name == "sse-chunk") {
            out += e.payload["chunk"].get<std::string>();
        }
    }
    return out;
}

std::size_t RecordingEvents::count(const std::string& name, const std::string& id) const {
    std::size_t n = 0;
    for (const Event& e : of(id)) {
        n += e.name == name ? 1 : 0;
    }
    return n;
}

bool RecordingEvents::wait_until(const std::function<bool(const std::vector<Event>&)>& condition,
                                 std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The condition runs with the mutex held, so it must use the list it is given; calling events
    // or of from it would lock the same mutex twice. It is tested before the first wait, so events
    // recorded earlier count.
    return changed_.wait_for(lock, timeout, [&] { return condition(events_); });
}

bool RecordingEvents::wait_for_chunk(const std::string& id) const {
    return wait_until([&](const std::vector<Event>& events) {
        return std::ranges::any_of(events, [&](const Event& e) {
            return e.name == "sse-chunk" && e.payload.value("id", "") == id;
        });
    });
}

bool RecordingEvents::wait_for_end(const std::string& id) const {
    return wait_until([&](const std::vector<Event>& events) {
        return std::ranges::any_of(events, [&](const Event& e) {
            return e.name == "sse-end" && e.payload.value("id", "") == id;
        });
    });
}

} // namespace quillmere::testing
