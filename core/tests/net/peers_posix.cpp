// The peers' processes and sockets on POSIX: the proxies are started here, each with its own
// configuration and log.
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "peer_sockets.h"
#include "peers.h"

namespace quillmere::testing_peers {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// A port that was free a moment ago; another program may take it before it is used.
int free_loopback_port() {
    const sockets::Socket s = sockets::bound_loopback(0);
    const int port = sockets::port_of(s);
    sockets::close_socket(s);
    return port;
}

// The inodes of the process's sockets, from the links in /proc/PID/fd ("socket:[INODE]").
std::vector<std::string> socket_inodes(pid_t pid) {
    std::vector<std::string> inodes;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:[") && target.ends_with("]")) {
            inodes.push_back(target.substr(8, target.size() - 9));
        }
    }
    return inodes;
}

// The TCP ports on which the process itself listens, so a port another program took in the
// meantime is never mistaken for the child's.
std::vector<int> listening_ports(pid_t pid) {
    const std::vector<std::string> inodes = socket_inodes(pid);
    std::vector<int> ports;
    // Lines of /proc/net/tcp: "sl local_address rem_address st ... uid timeout inode ...",
    // addresses as HEX_IP:HEX_PORT, state 0A for a listening socket.
    std::istringstream lines(read_file("/proc/net/tcp"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const std::size_t colon = local.find(':');
        if (state == "0A" && colon != std::string::npos &&
            std::ranges::find(inodes, inode) != inodes.end()) {
            ports.push_back(std::stoi(local.substr(colon + 1), nullptr, 16));
        }
    }
    return ports;
}

} // namespace

namespace sockets {

Socket bound_loopback(int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        (backlog > 0 && ::listen(fd, backlog) != 0)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return kNoSocket;
    }
    return fd;
}

int port_of(Socket socket) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    ::getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

Socket accept_client(Socket listener) {
    const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? kNoSocket : fd;
}

long receive(Socket socket, char* buffer, std::size_t size) {
    return ::read(static_cast<int>(socket), buffer, size);
}

long send_some(Socket socket, const char* data, std::size_t size) {
    return ::write(static_cast<int>(socket), data, size);
}

void finish(Socket socket) {
    ::shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void wake_accept(Socket listener, int /*port*/) {
    ::shutdown(static_cast<int>(listener), SHUT_RDWR);
}

void close_socket(Socket socket) {
    ::close(static_cast<int>(socket));
}

} // namespace sockets

void set_environment_variable(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_environment_variable(const std::string& name) {
    ::unsetenv(name.c_str());
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& output_file) {
    const int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        throw std::runtime_error("cannot open " + output_file.string() + ": " +
                                 std::strerror(errno));
    }
    auto pid = testing::spawn_process(argv, out, true);
    ::close(out);
    if (!pid) {
        throw std::runtime_error(pid.error());
    }
    pid_ = *pid;
}

ChildProcess::~ChildProcess() {
    if (reaped_) {
        return;
    }
    // A peer busy with a last connection may not act on SIGTERM at once; a test must not hang on
    // it, so after a grace period it is killed outright.
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ChildProcess::running() {
    int status = 0;
    reaped_ = reaped_ || waitpid(pid_, &status, WNOHANG) == pid_;
    return !reaped_;
}

Tinyproxy::Tinyproxy() : log_(dir_.path() / "tinyproxy.log") {
    const auto config = dir_.path() / "tinyproxy.conf";
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        const int port = free_loopback_port();
        std::ofstream(config) << "Port " << port << "\n"
                              << "Listen 127.0.0.1\n"
                              << "Timeout 600\n"
                              << "LogFile \"" << log_.string() << "\"\n"
                              << "LogLevel Connect\n"
                              << "MaxClients 100\n"
                              << "Allow 127.0.0.1\n";
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{QUILLMERE_TINYPROXY_EXE, "-d", "-c", config.string()},
            dir_.path() / "tinyproxy.out");
        const auto listening = [&] {
            return std::ranges::count(listening_ports(process_->pid()), port) > 0;
        };
        // Ends at once when another program took the port in the meantime.
        poll_until([&] { return listening() || !process_->running(); });
        if (listening()) {
            port_ = port;
        }
    }
    if (port_ == 0) {
        throw std::runtime_error("tinyproxy did not start listening: " +
                                 read_file(dir_.path() / "tinyproxy.out"));
    }
}

Microsocks::Microsocks() : log_(dir_.path() / "microsocks.log") {
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{QUILLMERE_MICROSOCKS_EXE, "-i", "127.0.0.1", "-p", "0"}, log_);
    poll_until([&] { return !listening_ports(process_->pid()).empty() || !process_->running(); });
    const std::vector<int> ports = listening_ports(process_->pid());
    if (ports.empty()) {
        throw std::runtime_error("microsocks did not start listening: " + read_file(log_));
    }
    port_ = ports.front();
}

} // namespace quillmere::testing_peers
