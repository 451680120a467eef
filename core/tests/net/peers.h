#pragma once
// Real peers for the network tests, all on loopback: the local service, tinyproxy, microsocks
// and a one-connection raw HTTP peer; plus an event sink that tests can wait on.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/context.h"
#include "net/system_proxy.h"

namespace quillmere::testing_peers {

using namespace std::chrono_literals;

// System proxy settings with nothing set, so that no proxy of the machine's own gets in the way.
const SystemProxySource& no_system_proxy();

// Clears the proxy variables of the process for as long as it lives, then puts them back.
class ClearedProxyVariables {
public:
    ClearedProxyVariables();
    ClearedProxyVariables(const ClearedProxyVariables&) = delete;
    ClearedProxyVariables& operator=(const ClearedProxyVariables&) = delete;
    ~ClearedProxyVariables();

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Re-checks `condition` until it holds or the deadline passes; true when it held.
bool poll_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s);

// A child process started by a test, stopped (SIGTERM, then waited for) when this goes.
class ChildProcess {
public:
    // stdout and stderr of the child go to `output_file`.
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output_file);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A port on 127.0.0.1 that was free a moment ago, for programs that cannot pick their own.
int free_loopback_port();
bool accepts_connections(int port);

std::string read_file(const std::filesystem::path& path);
// How many lines of the file contain `needle`.
std::size_t count_lines_with(const std::filesystem::path& path, const std::string& needle);

// A temporary folder removed with everything in it when this goes.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// quillmere-service with its test routes, on a port the system picked.
class LocalService {
public:
    static constexpr const char* kKey = "qm-net-test-0001";
    // `extra_flags` follow the service's own (a releases folder, for instance).
    explicit LocalService(const std::vector<std::string>& extra_flags = {});
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return origin() + path; }
    int port() const { return port_; }
    // The service's /test/stats document.
    nlohmann::json stats() const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// Starts the local service once for the test program; tests reach it through service().
class ServiceEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};
LocalService& service();

// tinyproxy in the foreground with its own configuration and log.
class Tinyproxy {
public:
    Tinyproxy();
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Requests the proxy forwarded whose request line contains `needle`.
    std::size_t requests_with(const std::string& needle) const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// microsocks, logging every connection it makes ("connected to HOST:PORT").
class Microsocks {
public:
    Microsocks();
    int port() const { return port_; }
    std::size_t connections_to(const std::string& host_port) const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// Accepts one connection, keeps the request head and body it received and answers with a fixed
// response, then closes. For what the local service cannot show (extension methods, a body that
// ends inside a character).
class RawPeer {
public:
    explicit RawPeer(std::string response);
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    ~RawPeer();
    std::string url(const std::string& path) const;
    // The request as received; waits until the connection was served.
    std::string request();

private:
    int listener_ = -1;
    int port_ = 0;
    std::string response_;
    std::mutex mutex_;
    std::condition_variable served_cv_;
    bool served_ = false;
    std::string request_;
    std::thread thread_;
};

struct Event {
    std::string name;
    nlohmann::json payload;
};

// Records every event; safe to emit from the stream's thread while a test waits.
class RecordingEvents final : public EventSink {
public:
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override;
    std::vector<Event> events() const;
    std::vector<Event> of(const std::string& id) const;
    std::string joined_chunks(const std::string& id) const;
    std::size_t count(const std::string& name, const std::string& id) const;
    // Waits until the events satisfy `condition`; true when they did before the deadline.
    bool wait_until(const std::function<bool(const std::vector<Event>&)>& condition,
                    std::chrono::milliseconds timeout = 20s) const;
    bool wait_for_chunk(const std::string& id) const;
    bool wait_for_end(const std::string& id) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
};

} // namespace quillmere::testing_peers
