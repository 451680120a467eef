#pragma once
// Starts the real quillmere-service executable on a free loopback port for one test suite, and
// the small HTTP and SSE helpers the service tests share.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace quillmere::service::testing {

using Json = nlohmann::json;

class ServiceProcess {
public:
    // Starts the service with `args` (the port is always 0) and waits for its first line.
    // Gives nullptr and fills `error` when it does not come up.
    static std::unique_ptr<ServiceProcess> start(const std::vector<std::string>& args,
                                                 std::string& error);

    // Stops the service with SIGTERM (SIGKILL if it has not ended within a few seconds).
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string origin() const;
    httplib::Client client() const;

    // Threads of the service process right now.
    std::size_t threads() const;

    // Sends SIGTERM and waits for the exit; gives the exit status, or nothing on the deadline.
    std::optional<int> terminate(std::chrono::milliseconds deadline);

private:
    ServiceProcess(pid_t pid, int out, int port) : pid_(pid), out_(out), port_(port) {}
    pid_t pid_;
    int out_;
    int port_;
    bool reaped_ = false;
};

using quillmere::testing::poll_until;

httplib::Headers bearer(const std::string& key);

struct StreamResult {
    int status = 0;
    std::string raw;               // the body as received
    std::vector<std::string> data; // the data of every event, in order
    std::vector<Json> frames;      // the data that parsed as JSON objects
    std::string text;              // all delta contents joined
    bool done = false;             // "[DONE]" came last
};

// Splits a complete event-stream body into its events' data and reads the frames.
StreamResult read_events(int status, std::string raw);

// POSTs `body` to /v1/continue and reads the whole stream.
StreamResult run_continue(const ServiceProcess& service, const std::string& key, const Json& body);

// A POST of `body` to /v1/continue, for a test that reads the stream with a receiver of its own.
httplib::Request continue_request(const std::string& key, const Json& body);

Json continue_body(const std::string& p1, const std::string& p2, const std::string& skel);

// Lines of a text split at LF.
std::vector<std::string> split_lines(const std::string& text);

// Sends a raw HTTP request on a fresh loopback socket and gives the socket (or -1).
int open_raw(int port, const std::string& request);

// Reads from the socket until `done` holds for what has arrived or the peer closes.
std::string read_raw_until(int fd, const std::function<bool(const std::string&)>& done);

// Per platform: the pipe of the service's output (its read end not inherited), closing one of
// its ends, and the first line read from it within the deadline.
bool make_output_pipe(int fds[2]);
void close_output(int fd);
std::optional<std::string> first_line(int fd, std::chrono::milliseconds deadline);

// One recv() once the socket is readable within the timeout; 0 at the peer's end, below 0 on a
// failure or the timeout.
long receive_raw(int fd, char* buffer, std::size_t size, int timeout_ms);

void close_raw(int fd);

} // namespace quillmere::service::testing
