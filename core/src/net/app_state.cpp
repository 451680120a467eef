/*
 * Lets one thread stop network tasks that run on others. A task's abort handle sits in a registry,
 * under an id or a kind, while the task runs. To stop a task, the registry gives up or looks up
 * the handle under its mutex, and abort() is called only after that lock is released. abort() sets
 * a flag the task can poll and runs the waker, if one is set.
 */
#include "net/app_state.h"

#include <algorithm>
#include <vector>

namespace quillmere {

void StreamAbort::abort() {
    // Set before the waker is read, while set_waker stores the waker before it reads the flag.
    // Whichever thread comes first, at least one of them runs the waker; both may, so a waker must
    // bear being called twice.
    aborted_.store(true);
    std::function<void()> waker;
    {
        std::lock_guard lock(mutex_);
        // Copied so that it runs without the lock, and a waker may itself call set_waker.
        waker = waker_;
    }
    if (waker) {
        waker();
    }
}

void StreamAbort::set_waker(const std::function<void()>& waker) {
    {
        std::lock_guard lock(mutex_);
        waker_ = waker;
    }
    if (aborted_.load() && waker) {
        waker();
    }
}

bool StreamRegistry::insert(const std::string& id, std::shared_ptr<StreamAbort> handle,
                            TaskKind kind) {
    bool cancelled_early = false;
    {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(id); it != entries_.end()) {
            // Only two streams get past this check; the later one then overwrites the entry below.
            // A refusal leaves the map and the early cancels as they were.
            if (kind == TaskKind::search || it->second.kind == TaskKind::search) {
                return false;
            }
        }
        if (kind == TaskKind::search) {
            if (auto early = std::ranges::find(early_cancels_, id); early != early_cancels_.end()) {
                early_cancels_.erase(early);
                cancelled_early = true;
            }
        }
        entries_[id] = Entry{handle, kind};
    }
    if (cancelled_early) {
        handle->abort();
    }
    return true;
}

std::shared_ptr<StreamAbort> StreamRegistry::take(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) {
        // At 64 remembered ids the oldest is dropped first, so the 65th cancel pushes out the
        // first one.
        if (early_cancels_.size() == kEarlyCancelsKept) {
            early_cancels_.pop_front();
        }
        early_cancels_.push_back(id);
        return nullptr;
    }
    auto handle = std::move(it->second.handle);
    entries_.erase(it);
    return handle;
}

void StreamRegistry::remove_if_same(const std::string& id,
                                    const std::shared_ptr<StreamAbort>& handle) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    // Compared by pointer: if stream B replaced stream A under one id, A's ending finds B's handle
    // here and leaves it alone.
    if (it != entries_.end() && it->second.handle == handle) {
        entries_.erase(it);
    }
}

bool StreamRegistry::contains(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(id);
}

std::size_t StreamRegistry::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void StreamRegistry::abort_all() {
    std::vector<std::shared_ptr<StreamAbort>> handles;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, entry] : entries_) {
            // Moved out so that the aborts run unlocked; a task that ends meanwhile can lock the
            // registry and finds no entry to remove.
            handles.push_back(std::move(entry.handle));
        }
        entries_.clear();
    }
    for (auto& handle : handles) {
        handle->abort();
    }
}

std::shared_ptr<StreamAbort> RequestRegistry::enter(const std::string& kind) {
    auto handle = std::make_shared<StreamAbort>();
    std::shared_ptr<StreamAbort> stale;
    {
        std::lock_guard lock(mutex_);
        auto& running = kinds_[kind];
        // With a bound of 2, a third request finds two running, takes out the front one and joins
        // the back, so the count stays 2. The bound must be at least 1, since front() needs an
        // element.
        if (running.size() >= bound_) {
            stale = std::move(running.front());
            running.pop_front();
        }
        running.push_back(handle);
    }
    if (stale) {
        stale->abort();
    }
    return handle;
}

void RequestRegistry::leave(const std::string& kind, const std::shared_ptr<StreamAbort>& handle) {
    std::lock_guard lock(mutex_);
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) {
        return;
    }
    // Erases nothing when enter has already pushed this handle out.
    std::erase(it->second, handle);
    if (it->second.empty()) {
        kinds_.erase(it);
    }
}

void RequestRegistry::abort_all() {
    std::map<std::string, std::deque<std::shared_ptr<StreamAbort>>> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(kinds_);
    }
    for (auto& [kind, handles] : running) {
        for (auto& handle : handles) {
            handle->abort();
        }
    }
}

std::size_t RequestRegistry::size() const {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const auto& [kind, running] : kinds_) {
        total += running.size();
    }
    return total;
}

} // namespace quillmere
