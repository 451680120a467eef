#pragma once
// The HTTP server of quillmere-service on 127.0.0.1, with its routes and shared state.
#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include <httplib.h>

#include "accounts.h"
#include "clock.h"
#include "options.h"
#include "peer_watch.h"

namespace quillmere::service {

inline constexpr std::string_view model_name = "local-dev-test-ngram";
inline constexpr std::size_t output_limit = 8192;

// What the routes share. The counters let the test routes report open streams.
struct ServiceContext {
    const Options& options;
    Accounts& accounts;
    const StopSignal& stop;
    std::atomic<std::size_t> open_streams{0};
    std::atomic<std::size_t> streams_served{0};
};

// Counts one open streamed response from its start until the provider holding it is released.
class StreamTicket {
public:
    explicit StreamTicket(ServiceContext& ctx) : ctx_(ctx) {
        ++ctx_.open_streams;
        ++ctx_.streams_served;
    }
    ~StreamTicket() { --ctx_.open_streams; }
    StreamTicket(const StreamTicket&) = delete;
    StreamTicket& operator=(const StreamTicket&) = delete;

private:
    ServiceContext& ctx_;
};

// The server with access to its listening socket, whose backlog the library sets too small for
// dozens of clients connecting at once.
class LoopbackServer : public httplib::Server {
public:
    int listening_socket() const { return svr_sock_; }
};

class Service {
public:
    explicit Service(Options options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds 127.0.0.1 on the configured port and answers the port actually bound.
    std::expected<int, std::string> bind();

    // Serves until stop() is called; returns false when the server could not run.
    bool run();

    // Ends every wait of open streams and stops the server; safe from any thread.
    void stop();

private:
    Options options_;
    SystemClock clock_;
    Accounts accounts_;
    StopSignal stop_;
    ServiceContext context_;
    LoopbackServer server_;
};

} // namespace quillmere::service
