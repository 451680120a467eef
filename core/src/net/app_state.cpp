#include "net/app_state.h"

#include <vector>

namespace quillmere {

void StreamAbort::abort() {
    aborted_.store(true);
    std::function<void()> waker;
    {
        std::lock_guard lock(mutex_);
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

void StreamRegistry::insert(const std::string& id, std::shared_ptr<StreamAbort> handle) {
    std::lock_guard lock(mutex_);
    entries_[id] = std::move(handle);
}

std::shared_ptr<StreamAbort> StreamRegistry::take(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) {
        return nullptr;
    }
    auto handle = std::move(it->second);
    entries_.erase(it);
    return handle;
}

void StreamRegistry::remove_if_same(const std::string& id,
                                    const std::shared_ptr<StreamAbort>& handle) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it != entries_.end() && it->second == handle) {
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
        for (auto& [id, handle] : entries_) {
            handles.push_back(std::move(handle));
        }
        entries_.clear();
    }
    for (auto& handle : handles) {
        handle->abort();
    }
}

} // namespace quillmere
