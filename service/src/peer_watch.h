#pragma once
// Waiting inside a response without holding a worker thread past the client's departure.
// A stream that sends nothing for a while would only notice a closed connection at its next
// write; these waits end as soon as the client hangs up or the server is stopping.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace httplib {
struct Request;
}

namespace quillmere::service {

// Raised once when the server stops; every wait in progress ends at once.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise();
    bool raised() const { return raised_.load(); }
#ifndef _WIN32
    int fd() const {
        return pipe_[0];
    }
#endif

private:
#ifndef _WIN32
    int pipe_[2] = {-1, -1};
#endif
    std::atomic<bool> raised_{false};
};

enum class WaitEnd { elapsed, peer_gone, stopping };

class PeerWatch {
public:
    // Finds the connection's socket among the process's open sockets by the two ports of the
    // request. When it cannot be found the waits still end on time and on stop.
    PeerWatch(const httplib::Request& req, const StopSignal& stop);

    // Waits for `span`; a negative span waits until the peer leaves or the server stops.
    WaitEnd wait(std::chrono::milliseconds span) const;

private:
    // A file descriptor, or on Windows a SOCKET; -1 when not found.
    std::intptr_t socket_ = -1;
    const StopSignal& stop_;
};

} // namespace quillmere::service
