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
namespace {

constexpr std::string_view ready_prefix = "listening on http://127.0.0.1:";

// Reads the child's first line, waiting at most `deadline`.
std::optional<std::string> first_line(int fd, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char c = 0;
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

} // namespace

std::unique_ptr<ServiceProcess> ServiceProcess::start(const std::vector<std::string>& args,
                                                      std::string& error) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    std::vector<std::string> argv = {quillmere::testing::service_executable(), "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto spawned = quillmere::testing::spawn_process(argv, out[1]);
    close(out[1]);
    if (!spawned) {
        close(out[0]);
        error = spawned.error();
        return nullptr;
    }
    const pid_t pid = *spawned;
    std::unique_ptr<ServiceProcess> process(new ServiceProcess(pid, out[0], 0));
    const auto line = first_line(out[0], std::chrono::seconds(10));
    if (!line || !line->starts_with(ready_prefix)) {
        error = "the service did not print its listening line, got: " + line.value_or("nothing");
        return nullptr;
    }
    process->port_ = std::stoi(line->substr(ready_prefix.size()));
    return process;
}

ServiceProcess::~ServiceProcess() {
    if (!terminate(std::chrono::seconds(5)) && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(out_);
}

std::optional<int> ServiceProcess::terminate(std::chrono::milliseconds deadline) {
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

std::string read_raw_until(int fd, const std::function<bool(const std::string&)>& done) {
    std::string got;
    char buffer[4096];
    while (!done(got)) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 10000) <= 0) {
            break;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void close_raw(int fd) {
    close(fd);
}

} // namespace quillmere::service::testing
