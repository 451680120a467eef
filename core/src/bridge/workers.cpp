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
    for (Pool& pool : pools_) {
        unfinished_ -= pool.queue.size();
        pool.queue.clear();
        pool.work_ready.notify_all();
    }
    lock.unlock();
    for (Pool& pool : pools_) {
        for (std::thread& thread : pool.threads) {
            thread.join();
        }
    }
    // Work on a thread of its own refers to this object until it has counted itself finished.
    lock.lock();
    idle_.wait(lock, [this] { return unfinished_ == 0; });
}

std::expected<void, std::string> CommandWorkers::run_short(std::function<void()> work, Lane lane) {
    Pool& pool = pools_[static_cast<std::size_t>(lane)];
    std::unique_lock lock(mutex_);
    if (pool.waiting_threads <= pool.queue.size() && pool.threads.size() < bound_) {
        try {
            pool.threads.push_back(starter_([this, &pool] { serve(pool); }));
        } catch (const std::system_error& e) {
            // The threads the pool has will get to the work in turn.
            if (pool.threads.empty()) {
                return std::unexpected(e.what());
            }
        }
    }
    pool.queue.push_back(std::move(work));
    ++unfinished_;
    lock.unlock();
    pool.work_ready.notify_one();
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

void CommandWorkers::serve(Pool& pool) {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++pool.waiting_threads;
        pool.work_ready.wait(lock, [&] { return stopping_ || !pool.queue.empty(); });
        --pool.waiting_threads;
        if (stopping_) {
            return;
        }
        std::function<void()> work = std::move(pool.queue.front());
        pool.queue.pop_front();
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

std::size_t CommandWorkers::pool_size(Lane lane) {
    std::lock_guard lock(mutex_);
    return pools_[static_cast<std::size_t>(lane)].threads.size();
}

} // namespace quillmere
