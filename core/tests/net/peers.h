#pragma once
// Real peers for the network tests, all on loopback: the local service, tinyproxy, microsocks
// and a one-connection raw HTTP peer. On Windows the proxies are Linux programs that the test
// script started outside Wine; the tests get their ports and logs through the environment.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

#include "net/system_proxy.h"
#include "platform/seams.h"
#include "recording_events.h"
#include "test_support.h"

namespace quillmere::testing_peers {

using namespace std::chrono_literals;
using quillmere::testing::Event;
using quillmere::testing::poll_until;
using quillmere::testing::RecordingEvents;
using quillmere::testing::TempDir;

// System proxy settings with nothing set, so that no proxy of the machine's own gets in the way.
const SystemProxySource& no_system_proxy();

// A variable of the process's environment (on Windows names are one whatever their case).
void set_environment_variable(const std::string& name, const std::string& value);
void unset_environment_variable(const std::string& name);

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

// A child process started by a test, stopped (SIGTERM, on Windows Ctrl+Break, then waited for)
// when this goes.
class ChildProcess {
public:
    // stdout and stderr of the child go to `output_file`.
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output_file);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // False once the child has ended.
    bool running();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::intptr_t handle_ = 0; // Windows: the process's handle
};

// A loopback port held by a socket that never listens: connections to it are refused for as
// long as this lives, and no other program can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    ~RefusingPort();
    int port() const { return port_; }

private:
    std::intptr_t socket_ = -1;
    int port_ = 0;
};

// A loopback port that takes connections into its backlog and never answers them: every request
// to it waits until its time limit.
class SilentPeer {
public:
    SilentPeer();
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;
    ~SilentPeer();
    std::string url(const std::string& path) const;

private:
    std::intptr_t socket_ = -1;
    int port_ = 0;
};

std::string read_file(const std::filesystem::path& path);
// How many lines of the file contain `needle`.
std::size_t count_lines_with(const std::filesystem::path& path, const std::string& needle);

// quillmere-service with its test routes, on a port the system picked.
class LocalService {
public:
    static constexpr const char* kKey = "qm-net-test-0001";
    // `extra_flags` follow the service's own (a releases folder, for instance).
    explicit LocalService(const std::vector<std::string>& extra_flags = {});
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return origin() + path; }
    int port() const { return port_; }
    pid_t pid() const { return process_->pid(); }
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

// tinyproxy in the foreground with its own configuration and log. It cannot pick a port of its
// own, so it is given one that was free and started again on another if it lost that one. On
// Windows the one the script started ($QUILLMERE_TEST_TINYPROXY_PORT, _LOG), shared by every
// test program of the run.
class Tinyproxy {
public:
    Tinyproxy();
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    // Requests the proxy forwarded whose request line contains `needle`: the target's whole
    // address, as the proxy is shared on Windows.
    std::size_t requests_with(const std::string& needle) const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    std::filesystem::path log_;
    int port_ = 0;
};

// microsocks on a port it picked itself, logging every connection it makes ("connected to
// HOST:PORT"). On Windows the one the script started ($QUILLMERE_TEST_MICROSOCKS_PORT, _LOG).
class Microsocks {
public:
    Microsocks();
    int port() const { return port_; }
    std::size_t connections_to(const std::string& host_port) const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    std::filesystem::path log_;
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
    // Whether a client has connected so far; does not wait.
    bool connected() const { return connected_; }

private:
    std::intptr_t listener_ = -1;
    int port_ = 0;
    std::string response_;
    std::mutex mutex_;
    std::condition_variable served_cv_;
    bool served_ = false;
    std::atomic<bool> connected_ = false;
    std::string request_;
    std::thread thread_;
};

} // namespace quillmere::testing_peers
