#pragma once
// Where the commands that do not run in dispatch run. Short commands share small fixed pools,
// so a burst of calls neither starts a thread per call nor leaves an allocator arena per thread
// behind: one pool for local work (the disk, the keys) and one for requests to a service, so a
// request that hangs until its time limit never holds a save back. A stream takes a thread of
// its own, so a half-hour stream never delays another command. A thread that cannot be started
// is a failure of that command, never of the process.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillmere {

inline constexpr std::size_t kCommandPoolThreads = 8;

// The pools of short work, each bounded by the pool size given to the workers.
enum class Lane { local, network };

// Starts a thread running the work; throws std::system_error when the system has none to give.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
std::thread start_system_thread(std::function<void()> work);

class CommandWorkers {
public:
    explicit CommandWorkers(std::size_t pool_threads = kCommandPoolThreads,
                            ThreadStarter starter = start_system_thread);
    CommandWorkers(const CommandWorkers&) = delete;
    CommandWorkers& operator=(const CommandWorkers&) = delete;
    // Waits for the work that runs, on the pool and on threads of their own, to finish; work
    // still queued is dropped.
    ~CommandWorkers();

    // Queues the work for the lane's pool, which grows to its bound as work waits. Fails with
    // the system's description when the pool has no thread and none can be started.
    std::expected<void, std::string> run_short(std::function<void()> work, Lane lane = Lane::local);
    // Runs the work on a thread of its own, or fails with the system's description.
    std::expected<void, std::string> run_long(std::function<void()> work);

    // Waits until no work is queued or running, or the timeout has passed; true when idle.
    bool wait_idle(std::chrono::milliseconds timeout);
    // Threads of the lane's pool started so far.
    std::size_t pool_size(Lane lane = Lane::local);

private:
    struct Pool {
        std::condition_variable work_ready;
        std::deque<std::function<void()>> queue;
        std::vector<std::thread> threads;
        std::size_t waiting_threads = 0;
    };

    void serve(Pool& pool);
    void finished();

    const std::size_t bound_;
    const ThreadStarter starter_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::array<Pool, 2> pools_;
    std::size_t unfinished_ = 0; // queued or running, on the pools and on threads of their own
    bool stopping_ = false;
};

} // namespace quillmere
