/*
 * Lets a response pause while watching both its client and the server's stop. The constructor of
 * PeerWatch finds the connection's descriptor once, and wait then polls it together with the read
 * end of the StopSignal's pipe. One raise therefore wakes every waiting thread, and the StopSignal
 * must outlive each PeerWatch that refers to it.
 */
#include "peer_watch.h"
#include "socket_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <httplib.h>
#include <stdexcept>
#include <string>

namespace quillmere::service {
namespace {

// Both ports must match in this direction; a client end held by the same process has them swapped
// and is passed over.
bool has_ports(int fd, int local_port, int remote_port) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        return false;
    }
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    sockaddr_storage self{};
    socklen_t self_len = sizeof self;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 &&
           getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_len) == 0 &&
           port_of(peer) == remote_port && port_of(self) == local_port;
}

// The descriptor is only borrowed: nothing here closes it. If the folder cannot be opened, the
// loop has no entries and the result is -1.
int find_socket(int local_port, int remote_port) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        const auto [ptr, err] = std::from_chars(name.data(), name.data() + name.size(), fd);
        if (err == std::errc() && ptr == name.data() + name.size() &&
            has_ports(fd, local_port, remote_port)) {
            return fd;
        }
    }
    return -1;
}

} // namespace

StopSignal::StopSignal() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot create the stop pipe: " + std::string(strerror(errno)));
    }
}

StopSignal::~StopSignal() {
    close(pipe_[0]);
    close(pipe_[1]);
}

void StopSignal::raise() {
    // The flag is set before the write, so a thread woken by the pipe finds it true. exchange lets
    // only the first call write.
    if (!raised_.exchange(true)) {
        // The pipe is never read: once written it stays readable and wakes every poll.
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(pipe_[1], &byte, 1);
    }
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
        int timeout = -1;
        if (!forever) {
            // Rounded up: with 0.3 ms left the timeout is 1, where rounding down would give 0 and
            // end the wait early.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0) {
                return WaitEnd::elapsed;
            }
            timeout = static_cast<int>(left);
        }
        // POLLIN is not asked for on the socket, so further data from the client does not end the
        // wait.
        pollfd fds[2] = {{stop_.fd(), POLLIN, 0}, {static_cast<int>(socket_), POLLRDHUP, 0}};
        const nfds_t count = socket_ >= 0 ? 2 : 1;
        const int ready = poll(fds, count, timeout);
        // A signal only sends the loop round again, with the time left worked out afresh.
        if (ready < 0 && errno != EINTR) {
            return WaitEnd::peer_gone;
        }
        if (ready > 0 && count == 2 && (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            return WaitEnd::peer_gone;
        }
    }
}

} // namespace quillmere::service
