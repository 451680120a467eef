#pragma once
// Worker threads for the commands that run as tasks: one thread per invocation, so a stream
// that lasts half an hour never holds up another command.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace quillmere::shell {

class ThreadPerTask {
public:
    void spawn(std::function<void()> work);
    // Waits until no task is running or the timeout has passed; true when idle.
    bool wait_idle(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

} // namespace quillmere::shell
