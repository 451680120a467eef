#include "peers.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "net/commands.h"
#include "peer_sockets.h"
#include "text/ascii.h"

namespace quillmere::testing_peers {
namespace {

class NoSystemProxy final : public SystemProxySource {
public:
    SystemProxySettings read() const override { return {}; }
};

bool iequal_prefix(std::string_view line, std::string_view prefix) {
    return line.size() >= prefix.size() &&
           text::ascii_iequal(line.substr(0, prefix.size()), prefix);
}

// A loopback socket listening with `backlog` (none when 0); throws `what` when there is none.
sockets::Socket loopback_socket(int backlog, const char* what) {
    const sockets::Socket socket = sockets::bound_loopback(backlog);
    if (socket == sockets::kNoSocket) {
        throw std::runtime_error(what);
    }
    return socket;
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
        unset_environment_variable(name);
    }
}

ClearedProxyVariables::~ClearedProxyVariables() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            set_environment_variable(name, *value);
        } else {
            unset_environment_variable(name);
        }
    }
}

RefusingPort::RefusingPort()
    : socket_(loopback_socket(0, "cannot hold a loopback port")), port_(sockets::port_of(socket_)) {
}

RefusingPort::~RefusingPort() {
    sockets::close_socket(socket_);
}

SilentPeer::SilentPeer()
    : socket_(loopback_socket(4096, "no silent peer")), port_(sockets::port_of(socket_)) {}

SilentPeer::~SilentPeer() {
    sockets::close_socket(socket_);
}

std::string SilentPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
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
    if (first_line.ends_with('\r')) {
        first_line.pop_back();
    }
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

std::size_t Tinyproxy::requests_with(const std::string& needle) const {
    std::istringstream lines(read_file(log_));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.find("Request (file descriptor") != std::string::npos &&
                         line.find(needle) != std::string::npos
                     ? 1
                     : 0;
    }
    return count;
}

std::size_t Microsocks::connections_to(const std::string& host_port) const {
    return count_lines_with(log_, "connected to " + host_port);
}

RawPeer::RawPeer(std::string response)
    : listener_(loopback_socket(4, "no raw peer")), port_(sockets::port_of(listener_)),
      response_(std::move(response)) {
    thread_ = std::thread([this] {
        const sockets::Socket client = sockets::accept_client(listener_);
        std::string received;
        if (client != sockets::kNoSocket) {
            connected_ = true;
            char buffer[4096];
            std::size_t wanted = std::string::npos;
            while (wanted == std::string::npos || received.size() < wanted) {
                const long n = sockets::receive(client, buffer, sizeof(buffer));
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
                const long n = sockets::send_some(client, data, left);
                if (n <= 0) {
                    break;
                }
                data += n;
                left -= static_cast<std::size_t>(n);
            }
            sockets::finish(client);
            sockets::close_socket(client);
        }
        std::lock_guard lock(mutex_);
        request_ = std::move(received);
        served_ = true;
        served_cv_.notify_all();
    });
}

RawPeer::~RawPeer() {
    // When no client ever came.
    if (!connected_) {
        sockets::wake_accept(listener_, port_);
    }
    thread_.join();
    sockets::close_socket(listener_);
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
