// Starting and stopping the service and raw sockets, on POSIX.
#include "service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

namespace quillmere::service::testing {
// Reads the child's first line, waiting at most `deadline`.
std::optional<std::string> first_line(int fd, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::string line;
    for (;;) {
        // Worked out anew each round, so bytes that trickle in cannot stretch the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            // Covers a timeout and a poll broken off by a signal; the check at the top of the loop
            // decides whether time is left.
            continue;
        }
        char c = 0;
        // One byte at a time, so that nothing after the newline is taken out of the pipe.
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0) {
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

bool make_output_pipe(int fds[2]) {
    // Close-on-exec keeps both ends out of other programs started meanwhile, which could otherwise
    // hold the pipe open.
    return pipe2(fds, O_CLOEXEC) == 0;
}

void close_output(int fd) {
    close(fd);
}

ServiceProcess::~ServiceProcess() {
    // terminate also gives nothing when the child was collected before, so reaped_ is checked to
    // keep SIGKILL from a process id that may be in use again.
    if (!terminate(std::chrono::seconds(5)) && !reaped_) {
        kill(pid_, SIGKILL);
        // Collects the killed child, which would otherwise remain as a zombie.
        waitpid(pid_, nullptr, 0);
    }
    close(out_);
}

std::optional<int> ServiceProcess::terminate(std::chrono::milliseconds deadline) {
    // Once collected, the id may belong to another process. A second call therefore sends no
    // signal and does not repeat the exit status.
    if (reaped_) {
        return std::nullopt;
    }
    kill(pid_, SIGTERM);
    std::optional<int> code;
    poll_until(
        [&] {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                // A death by signal is given the way shells do it: SIGTERM is 15, so it reads as
                // 143.
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            return false;
        },
        deadline);
    return code;
}

std::size_t ServiceProcess::threads() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Threads:")) {
            // The line looks like "Threads:" followed by a tab and the number; stoul skips the
            // tab.
            return std::stoul(line.substr(8));
        }
    }
    return 0;
}

int open_raw(int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A partial send counts as a failure. MSG_NOSIGNAL makes a closed peer an error here instead
    // of a SIGPIPE that would end the test program.
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

long receive_raw(int fd, char* buffer, std::size_t size, int timeout_ms) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) {
        return -1;
    }
    return recv(fd, buffer, size, 0);
}

void close_raw(int fd) {
    close(fd);
}

} // namespace quillmere::service::testing
