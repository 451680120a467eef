/*
 * Runs each task on its own detached thread and counts the running ones, since a detached thread
 * cannot be joined.
 */
#include "thread_per_task.h"

#include <thread>

namespace quillmere::shell {

void ThreadPerTask::spawn(std::function<void()> work) {
    {
        // Counted before the thread starts, so wait_idle right after spawn cannot miss it.
        std::lock_guard lock(mutex_);
        ++running_;
    }
    std::thread([this, work = std::move(work)] {
        work();
        std::lock_guard lock(mutex_);
        --running_;
        idle_.notify_all();
    }).detach();
}

bool ThreadPerTask::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

} // namespace quillmere::shell
