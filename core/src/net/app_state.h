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
#include <utility>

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

// What runs under an id the page chose: a stream or a search; stream_cancel stops either.
enum class TaskKind { stream, search };

// Task id → abort handle. The lock is held for one map operation at a time.
class StreamRegistry {
public:
    // Registers the handle under id. A stream replaces (without stopping) the entry of an earlier
    // stream of the same id. An id held by a search, or by a task of the other kind, is refused
    // (false), so that a cancel never reaches another task than the one its id was given to. A
    // search whose id was cancelled before it got here is registered already stopped: the page
    // cancels a search as soon as its query changes, which may be before its task has started.
    bool insert(const std::string& id, std::shared_ptr<StreamAbort> handle,
                TaskKind kind = TaskKind::stream);
    // Removes and returns the entry of id, or null when there is none.
    std::shared_ptr<StreamAbort> take(const std::string& id);
    // Removes the entry of id only when it is still this handle (a later stream may reuse the id).
    void remove_if_same(const std::string& id, const std::shared_ptr<StreamAbort>& handle);
    bool contains(const std::string& id) const;
    std::size_t size() const;
    // Aborts and removes every entry; used when the application shuts down.
    void abort_all();

private:
    struct Entry {
        std::shared_ptr<StreamAbort> handle;
        TaskKind kind = TaskKind::stream;
    };
    static constexpr std::size_t kEarlyCancelsKept = 64;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::deque<std::string> early_cancels_; // ids cancelled while nothing ran under them
};

// Keeps a task cancellable under its id while it runs. On the way out it removes only its own
// entry: a later stream may have taken over the id, and that one must stay cancellable.
class Registration {
public:
    Registration(StreamRegistry& registry, std::string id, TaskKind kind)
        : registry_(registry), id_(std::move(id)), handle_(std::make_shared<StreamAbort>()),
          accepted_(registry_.insert(id_, handle_, kind)) {}
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() {
        if (accepted_) {
            registry_.remove_if_same(id_, handle_);
        }
    }

    // False when the id was refused; the task is not to run then.
    bool accepted() const { return accepted_; }
    StreamAbort& handle() { return *handle_; }

private:
    StreamRegistry& registry_;
    std::string id_;
    std::shared_ptr<StreamAbort> handle_;
    bool accepted_;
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
