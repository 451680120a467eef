// Windows: no descriptor table to read and no pipe to wake a poll, so the connection's socket is
// found among the process's handles and the wait polls it in short slices, looking at the stop
// flag between them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <httplib.h>

#include "peer_watch.h"
#include "socket_port.h"

namespace quillmere::service {
namespace {

// Between looks at the stop flag; a stop is seen within this.
constexpr int slice_ms = 50;
// Socket handles are multiples of four; a test service has a few hundred handles at most.
constexpr std::uintptr_t last_handle = 0x10000;

bool has_ports(SOCKET s, int local_port, int remote_port) {
    sockaddr_storage peer{};
    int peer_len = sizeof peer;
    sockaddr_storage self{};
    int self_len = sizeof self;
    return getsockname(s, reinterpret_cast<sockaddr*>(&self), &self_len) == 0 &&
           port_of(self) == local_port &&
           getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 &&
           port_of(peer) == remote_port;
}

std::intptr_t find_socket(int local_port, int remote_port) {
    for (std::uintptr_t handle = 4; handle < last_handle; handle += 4) {
        if (has_ports(static_cast<SOCKET>(handle), local_port, remote_port)) {
            return static_cast<std::intptr_t>(handle);
        }
    }
    return -1;
}

// The peer closed (a read would give end of file) or the connection broke.
bool peer_left(SOCKET s) {
    WSAPOLLFD fd{s, POLLRDNORM, 0};
    if (WSAPoll(&fd, 1, 0) <= 0) {
        return false;
    }
    if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        return true;
    }
    char byte = 0;
    const int n = recv(s, &byte, 1, MSG_PEEK);
    return n == 0 || (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK);
}

} // namespace

StopSignal::StopSignal() = default;
StopSignal::~StopSignal() = default;

void StopSignal::raise() {
    raised_.store(true);
}

PeerWatch::PeerWatch(const httplib::Request& req, const StopSignal& stop)
    : socket_(find_socket(req.local_port, req.remote_port)), stop_(stop) {}

WaitEnd PeerWatch::wait(std::chrono::milliseconds span) const {
    using clock = std::chrono::steady_clock;
    const bool forever = span.count() < 0;
    const auto deadline = clock::now() + span;
    for (;;) {
        if (stop_.raised()) {
            return WaitEnd::stopping;
        }
        if (socket_ >= 0 && peer_left(static_cast<SOCKET>(socket_))) {
            return WaitEnd::peer_gone;
        }
        int timeout = slice_ms;
        if (!forever) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0) {
                return WaitEnd::elapsed;
            }
            timeout = static_cast<int>(std::min<long long>(left, slice_ms));
        }
        Sleep(static_cast<DWORD>(timeout));
    }
}

} // namespace quillmere::service
