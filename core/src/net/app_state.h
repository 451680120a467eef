#pragma once
// The backend's one piece of shared state: the registry of running streams.
#include <atomic>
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

struct AppState {
    StreamRegistry streams;
};

} // namespace quillmere
