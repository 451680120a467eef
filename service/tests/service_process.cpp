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

std::string ServiceProcess::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

httplib::Client ServiceProcess::client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(20));
    return client;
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

httplib::Headers bearer(const std::string& key) {
    return {{"Authorization", "Bearer " + key}};
}

StreamResult read_events(int status, std::string raw) {
    StreamResult result;
    result.status = status;
    result.raw = std::move(raw);
    std::size_t start = 0;
    while (start < result.raw.size()) {
        std::size_t end = result.raw.find("\n\n", start);
        if (end == std::string::npos) {
            end = result.raw.size();
        }
        const std::string event = result.raw.substr(start, end - start);
        if (event.starts_with("data: ")) {
            result.data.push_back(event.substr(6));
        }
        start = end + 2;
    }
    for (const std::string& data : result.data) {
        Json frame = Json::parse(data, nullptr, false);
        if (frame.is_object()) {
            for (const Json& choice : frame.value("choices", Json::array())) {
                result.text += choice.value("delta", Json::object()).value("content", "");
            }
            result.frames.push_back(std::move(frame));
        }
    }
    result.done = !result.data.empty() && result.data.back() == "[DONE]";
    return result;
}

StreamResult run_continue(const ServiceProcess& service, const std::string& key, const Json& body) {
    httplib::Client client = service.client();
    httplib::Headers headers = bearer(key);
    headers.emplace("Accept", "text/event-stream");
    const auto res = client.Post("/v1/continue", headers, body.dump(), "application/json");
    if (!res) {
        return {};
    }
    return read_events(res->status, res->body);
}

httplib::Request continue_request(const std::string& key, const Json& body) {
    httplib::Request req;
    req.method = "POST";
    req.path = "/v1/continue";
    req.headers = bearer(key);
    req.set_header("Content-Type", "application/json");
    req.body = body.dump();
    return req;
}

Json continue_body(const std::string& p1, const std::string& p2, const std::string& skel) {
    return {{"p1", p1}, {"p2", p2}, {"skel", skel}, {"stream", true}};
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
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

} // namespace quillmere::service::testing
