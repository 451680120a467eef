#include "bridge/workers.h"

#include <system_error>

namespace quillmere {

std::thread start_system_thread(std::function<void()> work) {
    return std::thread(std::move(work));
}

CommandWorkers::CommandWorkers(std::size_t pool_threads, ThreadStarter starter)
    : bound_(pool_threads), starter_(std::move(starter)) {}

CommandWorkers::~CommandWorkers() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    unfinished_ -= queue_.size();
    queue_.clear();
    lock.unlock();
    work_ready_.notify_all();
    for (std::thread& thread : pool_) {
        thread.join();
    }
    // Work on a thread of its own refers to this object until it has counted itself finished.
    lock.lock();
    idle_.wait(lock, [this] { return unfinished_ == 0; });
}

std::expected<void, std::string> CommandWorkers::run_short(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    if (waiting_threads_ <= queue_.size() && pool_.size() < bound_) {
        try {
            pool_.push_back(starter_([this] { serve(); }));
        } catch (const std::system_error& e) {
            // The threads the pool has will get to the work in turn.
            if (pool_.empty()) {
                return std::unexpected(e.what());
            }
        }
    }
    queue_.push_back(std::move(work));
    ++unfinished_;
    lock.unlock();
    work_ready_.notify_one();
    return {};
}

std::expected<void, std::string> CommandWorkers::run_long(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    ++unfinished_;
    lock.unlock();
    try {
        starter_([this, work = std::move(work)] {
            work();
            finished();
        }).detach();
    } catch (const std::system_error& e) {
        finished();
        return std::unexpected(e.what());
    }
    return {};
}

void CommandWorkers::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_threads_;
        work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --waiting_threads_;
        if (stopping_) {
            return;
        }
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        lock.lock();
        // Counted as waiting in the same step as finished, so work queued once the pool is
        // idle never starts a thread while this one is about to wait.
        --unfinished_;
        idle_.notify_all();
    }
}

void CommandWorkers::finished() {
    std::lock_guard lock(mutex_);
    --unfinished_;
    idle_.notify_all();
}

bool CommandWorkers::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return unfinished_ == 0; });
}

std::size_t CommandWorkers::pool_size() {
    std::lock_guard lock(mutex_);
    return pool_.size();
}

} // namespace quillmere
