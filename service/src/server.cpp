/*
 * Runs one HTTP server on the loopback address and ties it to the state its routes share. The
 * constructor builds accounts and context from the stored options, sets the server's limits and
 * error answers, then registers the routes, the release and test ones only if the options ask for
 * them. bind() must come before run(), which blocks while worker threads answer requests; stop()
 * ends it from another thread, and the destructor calls stop() as well.
 */
#include "server.h"

#ifdef _WIN32
#include <winsock2.h>

#include "text/wide.h"
#else
#include <sys/socket.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>

#include "api.h"
#include "releases.h"
#include "reply.h"
#include "test_routes.h"

namespace quillmere::service {
namespace {

constexpr std::size_t max_request_body = 16 * 1024 * 1024;

// Why the last socket call failed, in the system's words.
std::string socket_error_text() {
#ifdef _WIN32
    const int code = WSAGetLastError();
    std::string text = text::system_message(static_cast<unsigned long>(code));
    return text.empty() ? "Winsock error " + std::to_string(code) : text;
#else
    return std::strerror(errno);
#endif
}

// Rethrowing is the way to reach the exception's type; a null pointer throws nothing and falls
// through to the last return.
std::string describe(const std::exception_ptr& ep) {
    try {
        if (ep) {
            std::rethrow_exception(ep);
        }
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
    return "unknown exception";
}

} // namespace

// Once options is moved from, everything below reads options_. The members are built in the order
// the header declares them, so context_ can refer to options_, accounts_ and stop_. The balance is
// rounded to whole millionths: 5.0 becomes 5000000.
Service::Service(Options options)
    : options_(std::move(options)),
      accounts_(options_.keys, static_cast<Micros>(std::llround(options_.balance * 1e6)),
                options_.rate_limit, clock_),
      context_{options_, accounts_, stop_} {
    const std::size_t threads = options_.threads;
    // The server takes ownership of the pool it gets here. A streamed answer holds its thread
    // until it ends, so the thread count also caps the streams served at once.
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_timeout(2);
    server_.set_payload_max_length(max_request_body);

    server_.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& req, httplib::Response& res) {
            // Answers of the routes carry their own content (even an empty one); only the bare
            // statuses of the server itself get the error body.
            if (!res.body.empty() || res.has_header("Content-Type")) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            if (res.status == 404) {
                reply_error(res, 404, "not_found", "没有这个接口：" + req.method + " " + req.path);
            } else {
                reply_error(res, res.status, "http_" + std::to_string(res.status),
                            "请求无法处理（HTTP " + std::to_string(res.status) + "）");
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    server_.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, const std::exception_ptr& ep) {
            reply_error(res, 500, "internal_error", "服务内部错误：" + describe(ep));
        });

    add_api_routes(server_, context_);
    if (!options_.releases.empty()) {
        add_release_routes(server_, options_.releases);
    }
    if (options_.test_routes) {
        add_test_routes(server_, context_);
    }
}

Service::~Service() {
    stop();
}

std::expected<int, std::string> Service::bind() {
    const std::string host = "127.0.0.1";
    int port = options_.port;
    if (port == 0) {
        port = server_.bind_to_any_port(host);
        if (port <= 0) {
            return std::unexpected("cannot bind " + host + " on a free port");
        }
    } else if (!server_.bind_to_port(host, port)) {
        return std::unexpected("cannot bind " + host + ":" + std::to_string(port) +
                               " (port in use?)");
    }
    // Listening again only raises the backlog; without it a burst of connections overflows the
    // accept queue and clients wait for their SYN to be sent again.
    if (::listen(server_.listening_socket(), SOMAXCONN) != 0) {
        return std::unexpected("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                               socket_error_text());
    }
    return port;
}

bool Service::run() {
    return server_.listen_after_bind();
}

void Service::stop() {
    // The signal comes first: run() does not return before its worker threads finish, and a
    // provider still waiting on the signal would hold one of them.
    stop_.raise();
    server_.stop();
}

} // namespace quillmere::service
