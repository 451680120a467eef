#pragma once
// The backend's shared state: the registry of running streams and the one-shot requests still
// waiting for their answers.
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quillmere {

// Abort handle of one stream task. abort() may be called from any thread; the task polls
// aborted() and registers a waker so that a task blocked on the network stops at once.
class StreamAbort {
public:
    void abort();
    bool aborted() const { return aborted_.load(); }
    // Called once immediately when the handle is already aborted.
    void set_waker(const std::function<void()>& waker);

private:
    std::atomic<bool> aborted_{false};
    std::mutex mutex_;
    std::function<void()> waker_;
};

// Stream id → abort handle. The lock is held for one map operation at a time.
class StreamRegistry {
public:
    // Registers the handle under id, replacing (not aborting) an entry of the same id.
    void insert(const std::string& id, std::shared_ptr<StreamAbort> handle);
    // Removes and returns the entry of id, or null when there is none.
    std::shared_ptr<StreamAbort> take(const std::string& id);
    // Removes the entry of id only when it is still this handle (a later stream may reuse the id).
    void remove_if_same(const std::string& id, const std::shared_ptr<StreamAbort>& handle);
    bool contains(const std::string& id) const;
    std::size_t size() const;
    // Aborts and removes every entry; used when the application shuts down.
    void abort_all();

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<StreamAbort>> entries_;
};

// The one-shot requests still running, by kind (method and address). Typing makes the page ask
// the token counter again and again; against a service that does not answer those would pile
// up, so a kind keeps at most `bound` requests and a newer one stops the oldest, whose answer is
// stale by then anyway.
class RequestRegistry {
public:
    static constexpr std::size_t kDefaultBound = 2;
    explicit RequestRegistry(std::size_t bound = kDefaultBound) : bound_(bound) {}
    // Registers a new request of the kind, stopping the oldest one beyond the bound.
    std::shared_ptr<StreamAbort> enter(const std::string& kind);
    void leave(const std::string& kind, const std::shared_ptr<StreamAbort>& handle);
    std::size_t size() const;
    // Stops every request; used when the application shuts down.
    void abort_all();

private:
    const std::size_t bound_;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<std::shared_ptr<StreamAbort>>> kinds_;
};

struct AppState {
    StreamRegistry streams;
    RequestRegistry requests;
};

} // namespace quillmere
