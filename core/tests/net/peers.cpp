#include "peers.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "net/commands.h"

extern char** environ;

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

void wait_until_listening(int port, const std::string& what) {
    if (!poll_for([&] { return accepts_connections(port); })) {
        throw std::runtime_error(what + " did not start listening on port " + std::to_string(port));
    }
}

bool iequal_prefix(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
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

bool poll_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& output_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
}

ChildProcess::~ChildProcess() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

int free_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    const int port = bound_port(fd);
    close(fd);
    return port;
}

bool accepts_connections(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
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

TempDir::TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("quillmere-net-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

LocalService::LocalService(const std::vector<std::string>& extra_flags) {
    const auto out = dir_.path() / "service.out";
    std::vector<std::string> argv{QUILLMERE_SERVICE_EXE, "--port", "0",
                                  "--test-routes",       "--key",  kKey};
    argv.insert(argv.end(), extra_flags.begin(), extra_flags.end());
    process_ = std::make_unique<ChildProcess>(argv, out);
    const std::string prefix = "listening on http://127.0.0.1:";
    std::string first_line;
    const bool started = poll_for([&] {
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

Tinyproxy::Tinyproxy() : port_(free_loopback_port()) {
    const auto config = dir_.path() / "tinyproxy.conf";
    std::ofstream(config) << "Port " << port_ << "\n"
                          << "Listen 127.0.0.1\n"
                          << "Timeout 600\n"
                          << "LogFile \"" << (dir_.path() / "tinyproxy.log").string() << "\"\n"
                          << "LogLevel Connect\n"
                          << "MaxClients 100\n"
                          << "Allow 127.0.0.1\n";
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{QUILLMERE_TINYPROXY_EXE, "-d", "-c", config.string()},
        dir_.path() / "tinyproxy.out");
    wait_until_listening(port_, "tinyproxy");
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

Microsocks::Microsocks() : port_(free_loopback_port()) {
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{QUILLMERE_MICROSOCKS_EXE,
                                                                       "-i", "127.0.0.1", "-p",
                                                                       std::to_string(port_)},
                                              dir_.path() / "microsocks.log");
    wait_until_listening(port_, "microsocks");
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

void RecordingEvents::emit(std::string_view name, const nlohmann::ordered_json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), nlohmann::json::parse(payload.dump())});
    changed_.notify_all();
}

std::vector<Event> RecordingEvents::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<Event> RecordingEvents::of(const std::string& id) const {
    std::vector<Event> out;
    for (const Event& e : events()) {
        if (e.payload.value("id", "") == id) {
            out.push_back(e);
        }
    }
    return out;
}

std::string RecordingEvents::joined_chunks(const std::string& id) const {
    std::string out;
    for (const Event& e : of(id)) {
        if (e.name == "sse-chunk") {
            out += e.payload["chunk"].get<std::string>();
        }
    }
    return out;
}

std::size_t RecordingEvents::count(const std::string& name, const std::string& id) const {
    std::size_t n = 0;
    for (const Event& e : of(id)) {
        n += e.name == name ? 1 : 0;
    }
    return n;
}

bool RecordingEvents::wait_until(const std::function<bool(const std::vector<Event>&)>& condition,
                                 std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return condition(events_); });
}

bool RecordingEvents::wait_for_chunk(const std::string& id) const {
    return wait_until([&](const std::vector<Event>& events) {
        return std::ranges::any_of(events, [&](const Event& e) {
            return e.name == "sse-chunk" && e.payload.value("id", "") == id;
        });
    });
}

bool RecordingEvents::wait_for_end(const std::string& id) const {
    return wait_until([&](const std::vector<Event>& events) {
        return std::ranges::any_of(events, [&](const Event& e) {
            return e.name == "sse-end" && e.payload.value("id", "") == id;
        });
    });
}

} // namespace quillmere::testing_peers
