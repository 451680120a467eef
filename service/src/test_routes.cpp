/*
 * Serves answers that stall, break off, split characters or run very long, plus an echo and a
 * counter report. Handlers with numeric parameters read them through int_param(), which has
 * already written a 400 when it returns nothing, so the handler just leaves. The streaming ones
 * hand the response a provider that runs after the handler has returned; it therefore owns its
 * data, including a StreamTicket that keeps the open stream count right. add_test_routes() binds
 * the handlers to their paths.
 */
#include "test_routes.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reply.h"
#include "utf8.h"

namespace quillmere::service {
namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

constexpr std::string_view error_pattern = "服务端长错误0123456789";
constexpr std::string_view big_content = "超分辨率吞吐测试0123456789abcdefghijklmnopqrstuv";
constexpr std::string_view split_text = "甲乙🙂";
constexpr std::size_t big_write = 16 * 1024;
constexpr std::size_t drop_length_total = 1000;
constexpr std::size_t drop_length_sent = 100;

// An integer query parameter within [min, max], or the fallback when it is absent. A bad value
// puts the 400 answer in `res`.
std::optional<long> int_param(const httplib::Request& req, httplib::Response& res, const char* name,
                              long fallback, long min, long max) {
    // The fallback is returned without a range check, so a caller can pass a value outside the
    // range to tell an absent parameter from a given one.
    if (!req.has_param(name)) {
        return fallback;
    }
    const std::string text = req.get_param_value(name);
    long value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12ab" parses as 12 and the
    // pointer check turns it down. A number too large for long comes back as an error in ec.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < min ||
        value > max) {
        reply_error(res, 400, "bad_request",
                    std::string(name) + " 必须是 " + std::to_string(min) + " 到 " +
                        std::to_string(max) + " 之间的整数");
        return std::nullopt;
    }
    return value;
}

// A frame whose delta is the n-th of the ten stems 甲乙丙丁戊己庚辛壬癸, for streams that only
// need a few recognisable frames.
std::string numbered_frame(long n) {
    constexpr std::u32string_view stems = U"甲乙丙丁戊己庚辛壬癸";
    std::string ch;
    // The stems repeat: n = 10 gives 甲 again. n must not be negative; the callers count up from 0.
    append_utf8(ch, stems[static_cast<std::size_t>(n) % stems.size()]);
    return delta_frame("test", ch);
}

bool write(httplib::DataSink& sink, std::string_view data) {
    return sink.write(data.data(), data.size());
}

// The head goes out only after the handler returns, so blocking here delays the status line itself
// and holds the worker thread meanwhile. If the wait ends for another reason than elapsed time, no
// content is set.
void slow_head(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    const auto ms = int_param(req, res, "ms", 3000, 0, 600000);
    if (!ms) {
        return;
    }
    const PeerWatch watch(req, ctx.stop);
    if (watch.wait(std::chrono::milliseconds(*ms)) == WaitEnd::elapsed) {
        res.set_content("slow head done", "text/plain; charset=utf-8");
    }
}

void drop(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    const auto frames = int_param(req, res, "frames", 2, 0, 1000);
    if (!frames) {
        return;
    }
    // The ticket sits in a shared pointer because the provider is kept in a std::function, which
    // needs a copyable callable, and StreamTicket cannot be copied. The stream counts as open
    // until the last copy goes.
    auto ticket = std::make_shared<StreamTicket>(ctx);
    res.set_chunked_content_provider(
        "text/event-stream; charset=utf-8",
        [ticket, count = *frames](std::size_t, httplib::DataSink& sink) {
            for (long i = 0; i < count; ++i) {
                if (!write(sink, numbered_frame(i))) {
                    return false;
                }
            }
            // Ends the body without its closing chunk: the connection is simply dropped.
            return false;
        });
}

// The head promises 1000 bytes. The first call, at offset 0, sends 100; the library then asks
// again from offset 100, and the false ends the connection 900 bytes short.
void drop_length(const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(drop_length_total, "text/plain; charset=utf-8",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) {
                                     return false;
                                 }
                                 std::string part;
                                 while (part.size() < drop_length_sent) {
                                     part += "0123456789";
                                 }
                                 return write(sink, part);
                             });
}

void charset(const httplib::Request& req, httplib::Response& res) {
    const std::string cs = req.has_param("cs") ? req.get_param_value("cs") : "gbk";
    if (cs == "gbk") {
        // 中文测试 in GBK.
        res.set_content("\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4", "text/plain; charset=GBK");
    } else if (cs == "latin1") {
        // café naïve in ISO-8859-1.
        res.set_content("caf\xE9 na\xEFve", "text/plain; charset=ISO-8859-1");
    } else {
        reply_error(res, 400, "bad_request", "cs 只能是 gbk 或 latin1");
    }
}

// Pieces of the body, each cut right after the first byte of a multi-byte character.
std::vector<std::string> split_inside_characters(std::string_view body) {
    // Starting with one empty piece keeps back() valid. Joined, the pieces give the body again:
    // 甲乙🙂 alone would become four, of 1, 3, 3 and 3 bytes, since each tail opens a piece that also
    // takes the next character's first byte.
    std::vector<std::string> pieces(1);
    for (std::size_t pos = 0; pos < body.size();) {
        const Decoded d = decode_at(body, pos);
        if (d.len > 1) {
            pieces.back() += body[pos];
            pieces.emplace_back(body.substr(pos + 1, d.len - 1));
        } else {
            pieces.back() += body[pos];
        }
        pos += d.len;
    }
    return pieces;
}

void split_utf8(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    const auto pause = int_param(req, res, "pause_ms", 20, 0, 10000);
    if (!pause) {
        return;
    }
    const std::string body = delta_frame("test", split_text) + sse_event("[DONE]");
    auto pieces = std::make_shared<std::vector<std::string>>(split_inside_characters(body));
    auto watch = std::make_shared<PeerWatch>(req, ctx.stop);
    auto ticket = std::make_shared<StreamTicket>(ctx);
    res.set_chunked_content_provider(
        "text/event-stream; charset=utf-8",
        [pieces, watch, ticket, ms = *pause](std::size_t, httplib::DataSink& sink) {
            for (std::size_t i = 0; i < pieces->size(); ++i) {
                // The pause lies between pieces, not before the first, so the reader is left
                // holding an incomplete character each time.
                if (i > 0 && watch->wait(std::chrono::milliseconds(ms)) != WaitEnd::elapsed) {
                    return false;
                }
                if (!write(sink, (*pieces)[i])) {
                    return false;
                }
            }
            sink.done();
            return true;
        });
}

void long_error(const httplib::Request& req, httplib::Response& res) {
    const auto len = int_param(req, res, "len", 1000, 0, 1000000);
    // The second parameter is read only if the first was good; otherwise a second bad value would
    // overwrite the 400 already written. One test on status then covers both.
    const auto status = len ? int_param(req, res, "status", 500, 400, 599) : std::nullopt;
    if (!status) {
        return;
    }
    std::vector<std::string_view> chars;
    // len counts characters, not bytes, so the pattern is first cut into whole characters. It has
    // 16 of them in 28 bytes: len 1000 gives 62 rounds and 8 more characters, 1756 bytes in all.
    for (std::size_t pos = 0; pos < error_pattern.size();) {
        const std::size_t n = decode_at(error_pattern, pos).len;
        chars.push_back(error_pattern.substr(pos, n));
        pos += n;
    }
    std::string body;
    for (long i = 0; i < *len; ++i) {
        body += chars[static_cast<std::size_t>(i) % chars.size()];
    }
    res.status = static_cast<int>(*status);
    // With len 0 the body is empty, and the content type alone keeps the server's error handler
    // from putting its own body there.
    res.set_content(body, "text/plain; charset=utf-8");
}

void status(const httplib::Request& req, httplib::Response& res) {
    const auto code = int_param(req, res, "code", 500, 400, 599);
    // -1 lies outside the accepted 0 to 86400, so it can only mean that the parameter is absent;
    // an explicit 0 is passed on to reply_error().
    const auto retry = code ? int_param(req, res, "retry_after", -1, 0, 86400) : std::nullopt;
    if (!retry) {
        return;
    }
    const std::string message = req.has_param("message") ? req.get_param_value("message")
                                                         : "测试状态 " + std::to_string(*code);
    reply_error(res, static_cast<int>(*code), "test_status", message,
                *retry >= 0 ? std::optional<int>(static_cast<int>(*retry)) : std::nullopt);
}

// Sends the head and the frames asked for, then goes quiet with the connection open. With frames 0
// nothing follows the head.
void silent(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    const auto frames = int_param(req, res, "frames", 0, 0, 1000);
    const auto ms = frames ? int_param(req, res, "ms", 0, 0, 86400000) : std::nullopt;
    if (!ms) {
        return;
    }
    auto watch = std::make_shared<PeerWatch>(req, ctx.stop);
    auto ticket = std::make_shared<StreamTicket>(ctx);
    res.set_chunked_content_provider(
        "text/event-stream; charset=utf-8",
        [watch, ticket, count = *frames, span = *ms](std::size_t, httplib::DataSink& sink) {
            for (long i = 0; i < count; ++i) {
                if (!write(sink, numbered_frame(i))) {
                    return false;
                }
            }
            // ms 0, also the default, is not passed on as a zero wait but as -1 ms. The stream is
            // ended properly only when the wait runs out; any other end drops the connection.
            const auto wait =
                span > 0 ? std::chrono::milliseconds(span) : std::chrono::milliseconds(-1);
            if (watch->wait(wait) != WaitEnd::elapsed) {
                return false;
            }
            sink.done();
            return true;
        });
}

void redirect(const httplib::Request& req, httplib::Response& res) {
    const std::string to = req.has_param("to") ? req.get_param_value("to") : "/v1/models";
    const auto code = int_param(req, res, "status", 302, 301, 308);
    if (!code) {
        return;
    }
    // A leading "//" would name another host, so exactly one slash must open the path. The range
    // check let through 301 to 308; taking out 304, 305 and 306 leaves the five codes named in the
    // message.
    if (!to.starts_with("/") || to.starts_with("//") || *code == 304 || *code == 305 ||
        *code == 306) {
        reply_error(res, 400, "bad_request",
                    "to 必须是本服务的路径，status 必须是 301、302、303、307 或 308");
        return;
    }
    res.set_redirect(to, static_cast<int>(*code));
}

void big(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    const auto mb = int_param(req, res, "mb", 20, 0, 4096);
    const auto kb = mb ? int_param(req, res, "kb", 0, 0, 4194304) : std::nullopt;
    if (!kb) {
        return;
    }
    // kb wins when both are given, even kb=0. The casts come before the multiplication because
    // long has 32 bits on Windows, where 4096 * 1024 * 1024 would overflow.
    const std::size_t total = req.has_param("kb") ? static_cast<std::size_t>(*kb) * 1024
                                                  : static_cast<std::size_t>(*mb) * 1024 * 1024;
    const std::string frame = delta_frame("test", big_content);
    // Rounds up to whole frames, so the stream is at least total bytes long. With a frame of 150
    // bytes and kb=1, (1024 + 149) / 150 gives 7 frames, 1050 bytes. A total of 0 leaves just the
    // [DONE] event.
    const std::size_t count = (total + frame.size() - 1) / frame.size();
    std::string batch;
    // Packs as many whole frames as fit into 16 KiB, 109 for a frame of 150 bytes, to spare a
    // write per frame. At least one must fit: a per_batch of 0 would keep the provider's first
    // loop from advancing.
    while (batch.size() + frame.size() <= big_write) {
        batch += frame;
    }
    const std::size_t per_batch = batch.size() / frame.size();
    auto ticket = std::make_shared<StreamTicket>(ctx);
    res.set_chunked_content_provider(
        "text/event-stream; charset=utf-8",
        [ticket, frame, batch, count, per_batch, &ctx](std::size_t, httplib::DataSink& sink) {
            std::size_t sent = 0;
            // Whole batches go first, with a look at the stop signal before each, so stop() need
            // not wait for the full length. The remaining count % per_batch frames follow one by
            // one.
            while (sent + per_batch <= count) {
                if (ctx.stop.raised() || !write(sink, batch)) {
                    return false;
                }
                sent += per_batch;
            }
            for (; sent < count; ++sent) {
                if (!write(sink, frame)) {
                    return false;
                }
            }
            if (!write(sink, sse_event("[DONE]"))) {
                return false;
            }
            sink.done();
            return true;
        });
}

// One frame, then a line that does not end: "data: " and `mb` MiB of "x", after which the
// connection closes; with the status given (an error answer of that length).
void long_line(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    const auto mb = int_param(req, res, "mb", 20, 0, 4096);
    const auto code = mb ? int_param(req, res, "status", 200, 200, 599) : std::nullopt;
    if (!code) {
        return;
    }
    // For 400 and above the server's error handler also runs, but the content type set with the
    // provider makes it leave this answer alone.
    res.status = static_cast<int>(*code);
    auto ticket = std::make_shared<StreamTicket>(ctx);
    res.set_chunked_content_provider(
        "text/event-stream; charset=utf-8", [ticket, total = static_cast<std::size_t>(*mb) << 20,
                                             &ctx](std::size_t, httplib::DataSink& sink) {
            const std::string piece(big_write, 'x');
            if (!write(sink, delta_frame("test", "甲")) || !write(sink, "data: ")) {
                return false;
            }
            // 1 MiB is 64 pieces of 16 KiB, so total divides evenly and min() cuts nothing at the
            // current sizes. With mb 0 the loop is skipped and the line stays at "data: ".
            for (std::size_t sent = 0; sent < total; sent += piece.size()) {
                if (ctx.stop.raised() ||
                    !write(sink, std::string_view(piece).substr(
                                     0, std::min(piece.size(), total - sent)))) {
                    return false;
                }
            }
            sink.done();
            return true;
        });
}

// A header name sent more than once shows up with a single value, since each assignment replaces
// the one before.
void echo(const httplib::Request& req, httplib::Response& res) {
    Json headers = Json::object();
    for (const auto& [name, value] : req.headers) {
        // The server files the connection's addresses among the headers; they were not sent.
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
            name != "LOCAL_PORT") {
            headers[name] = value;
        }
    }
    // The query is taken from the raw target, so its percent escapes stay as sent; without a
    // question mark it is empty.
    const std::size_t mark = req.target.find('?');
    const std::string query = mark == std::string::npos ? "" : req.target.substr(mark + 1);
    reply_json(res, 200,
               {{"method", req.method},
                {"path", req.path},
                {"query", query},
                {"headers", headers},
                {"body", req.body}});
}

// Reads the kernel's own count on Linux. Where the file does not exist the loop body never runs
// and the answer is 0. "Threads:" is 8 characters long, and stoul skips the white space after it.
std::size_t thread_count() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Threads:")) {
            return std::stoul(line.substr(8));
        }
    }
    return 0;
}

// Each counter is loaded on its own, so the figures need not belong to one instant. This request
// takes no ticket and does not count itself.
void stats(ServiceContext& ctx, httplib::Response& res) {
    reply_json(res, 200,
               {{"open_streams", ctx.open_streams.load()},
                {"streams_served", ctx.streams_served.load()},
                {"threads", thread_count()}});
}

void get_and_post(httplib::Server& server, const std::string& path, const Handler& handler) {
    server.Get(path, handler);
    server.Post(path, handler);
}

} // namespace

// The lambdas keep a reference to ctx, so it must outlive the server; in Service, context_ is
// declared before server_ and so destroyed after it.
void add_test_routes(httplib::Server& server, ServiceContext& ctx) {
    using Req = const httplib::Request&;
    using Res = httplib::Response&;
    get_and_post(server, "/test/slow-head", [&ctx](Req req, Res res) { slow_head(ctx, req, res); });
    get_and_post(server, "/test/drop", [&ctx](Req req, Res res) { drop(ctx, req, res); });
    get_and_post(server, "/test/drop-length", drop_length);
    get_and_post(server, "/test/charset", charset);
    get_and_post(server, "/test/split-utf8",
                 [&ctx](Req req, Res res) { split_utf8(ctx, req, res); });
    get_and_post(server, "/test/error", long_error);
    get_and_post(server, "/test/status", status);
    get_and_post(server, "/test/silent", [&ctx](Req req, Res res) { silent(ctx, req, res); });
    get_and_post(server, "/test/redirect", redirect);
    get_and_post(server, "/test/big", [&ctx](Req req, Res res) { big(ctx, req, res); });
    get_and_post(server, "/test/long-line", [&ctx](Req req, Res res) { long_line(ctx, req, res); });
    get_and_post(server, "/test/echo", echo);
    server.Put("/test/echo", echo);
    server.Patch("/test/echo", echo);
    server.Delete("/test/echo", echo);
    server.Options("/test/echo", echo);
    server.Get("/test/stats", [&ctx](Req, Res res) { stats(ctx, res); });
}

} // namespace quillmere::service
