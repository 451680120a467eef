#include "peers.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "net/commands.h"
#include "text/ascii.h"

namespace quillmere::testing_peers {
namespace {

class NoSystemProxy final : public SystemProxySource {
public:
    SystemProxySettings read() const override { return {}; }
};

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

int bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// A port that was free a moment ago; another program may take it before it is used.
int free_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    const int port = bound_port(fd);
    close(fd);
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

bool iequal_prefix(std::string_view line, std::string_view prefix) {
    return line.size() >= prefix.size() &&
           text::ascii_iequal(line.substr(0, prefix.size()), prefix);
}

std::unique_ptr<LocalService> the_service;

} // namespace

void ServiceEnvironment::SetUp() {
    the_service = std::make_unique<LocalService>();
}

void ServiceEnvironment::TearDown() {
    the_service.reset();
}

LocalService& service() {
    if (!the_service) {
        throw std::logic_error("the local service runs only inside the test environment");
    }
    return *the_service;
}

[[maybe_unused]] const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

const SystemProxySource& no_system_proxy() {
    static const NoSystemProxy source;
    return source;
}

ClearedProxyVariables::ClearedProxyVariables() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
}

ClearedProxyVariables::~ClearedProxyVariables() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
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

std::vector<int> ChildProcess::listening_ports() const {
    const std::vector<std::string> inodes = socket_inodes(pid_);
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

RefusingPort::RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr = loopback(0);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        throw std::runtime_error(std::string("cannot hold a loopback port: ") +
                                 std::strerror(errno));
    }
    port_ = bound_port(fd_);
}

RefusingPort::~RefusingPort() {
    close(fd_);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::size_t count_lines_with(const std::filesystem::path& path, const std::string& needle) {
    std::istringstream lines(read_file(path));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.find(needle) != std::string::npos ? 1 : 0;
    }
    return count;
}

LocalService::LocalService(const std::vector<std::string>& extra_flags) {
    const auto out = dir_.path() / "service.out";
    std::vector<std::string> argv{
        testing::service_executable(), "--port", "0", "--test-routes", "--key", kKey};
    argv.insert(argv.end(), extra_flags.begin(), extra_flags.end());
    process_ = std::make_unique<ChildProcess>(argv, out);
    const std::string prefix = "listening on http://127.0.0.1:";
    std::string first_line;
    const bool started = poll_until([&] {
        const std::string text = read_file(out);
        const std::size_t end = text.find('\n');
        first_line = text.substr(0, end);
        return end != std::string::npos;
    });
    if (!started || !first_line.starts_with(prefix)) {
        throw std::runtime_error("the local service did not start: " + read_file(out));
    }
    port_ = std::stoi(first_line.substr(prefix.size()));
}

nlohmann::json LocalService::stats() const {
    auto answer = http_request({"GET", url("/test/stats"), {}, std::nullopt, std::nullopt},
                               no_system_proxy());
    if (!answer || answer->status != 200) {
        throw std::runtime_error("no stats from the local service");
    }
    return nlohmann::json::parse(answer->body);
}

Tinyproxy::Tinyproxy() {
    const auto config = dir_.path() / "tinyproxy.conf";
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        const int port = free_loopback_port();
        std::ofstream(config) << "Port " << port << "\n"
                              << "Listen 127.0.0.1\n"
                              << "Timeout 600\n"
                              << "LogFile \"" << (dir_.path() / "tinyproxy.log").string() << "\"\n"
                              << "LogLevel Connect\n"
                              << "MaxClients 100\n"
                              << "Allow 127.0.0.1\n";
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{QUILLMERE_TINYPROXY_EXE, "-d", "-c", config.string()},
            dir_.path() / "tinyproxy.out");
        const auto listening = [&] {
            return std::ranges::count(process_->listening_ports(), port) > 0;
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

std::size_t Tinyproxy::requests_with(const std::string& needle) const {
    std::istringstream lines(read_file(dir_.path() / "tinyproxy.log"));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.find("Request (file descriptor") != std::string::npos &&
                         line.find(needle) != std::string::npos
                     ? 1
                     : 0;
    }
    return count;
}

Microsocks::Microsocks() {
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{QUILLMERE_MICROSOCKS_EXE, "-i", "127.0.0.1", "-p", "0"},
        dir_.path() / "microsocks.log");
    poll_until([&] { return !process_->listening_ports().empty() || !process_->running(); });
    const std::vector<int> ports = process_->listening_ports();
    if (ports.empty()) {
        throw std::runtime_error("microsocks did not start listening: " +
                                 read_file(dir_.path() / "microsocks.log"));
    }
    port_ = ports.front();
}

std::size_t Microsocks::connections_to(const std::string& host_port) const {
    return count_lines_with(dir_.path() / "microsocks.log", "connected to " + host_port);
}

RawPeer::RawPeer(std::string response) : response_(std::move(response)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(listener_, 4);
    port_ = bound_port(listener_);
    thread_ = std::thread([this] {
        const int fd = accept(listener_, nullptr, nullptr);
        std::string received;
        if (fd >= 0) {
            connected_ = true;
            char buffer[4096];
            std::size_t wanted = std::string::npos;
            while (wanted == std::string::npos || received.size() < wanted) {
                const ssize_t n = read(fd, buffer, sizeof(buffer));
                if (n <= 0) {
                    break;
                }
                received.append(buffer, static_cast<std::size_t>(n));
                const std::size_t head_end = received.find("\r\n\r\n");
                if (wanted == std::string::npos && head_end != std::string::npos) {
                    std::size_t length = 0;
                    std::istringstream lines(received.substr(0, head_end));
                    for (std::string line; std::getline(lines, line);) {
                        if (iequal_prefix(line, "content-length:")) {
                            length = std::stoul(line.substr(15));
                        }
                    }
                    wanted = head_end + 4 + length;
                }
            }
            const char* data = response_.data();
            std::size_t left = response_.size();
            while (left > 0) {
                const ssize_t n = write(fd, data, left);
                if (n <= 0) {
                    break;
                }
                data += n;
                left -= static_cast<std::size_t>(n);
            }
            shutdown(fd, SHUT_RDWR);
            close(fd);
        }
        std::lock_guard lock(mutex_);
        request_ = std::move(received);
        served_ = true;
        served_cv_.notify_all();
    });
}

RawPeer::~RawPeer() {
    // Wakes the accept when no client ever came.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
}

std::string RawPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string RawPeer::request() {
    std::unique_lock lock(mutex_);
    served_cv_.wait_for(lock, 20s, [this] { return served_; });
    return request_;
}

} // namespace quillmere::testing_peers
