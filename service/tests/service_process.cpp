/*
 * Starts the service executable, learns its port from the first line it prints, and gives tests
 * the HTTP and event-stream helpers built on that port. The pipe, the deadline on the first line
 * and the raw sockets come from functions defined per platform, so the code here stays the same on
 * each. A request made with run_continue goes through client() and bearer(), and its body ends in
 * read_events.
 */
#include "service_process.h"

namespace quillmere::service::testing {
namespace {

constexpr std::string_view ready_prefix = "listening on http://127.0.0.1:";

} // namespace

std::unique_ptr<ServiceProcess> ServiceProcess::start(const std::vector<std::string>& args,
                                                      std::string& error) {
    int out[2];
    if (!make_output_pipe(out)) {
        error = "cannot make the output pipe";
        return nullptr;
    }
    // Port 0 lets the system pick a free port, so several services can run side by side.
    std::vector<std::string> argv = {quillmere::testing::service_executable(), "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto spawned = quillmere::testing::spawn_process(argv, out[1]);
    // The child has its own copy of the write end. If this one stayed open, a child that died
    // early would not show as the end of the pipe, and first_line would wait out its deadline.
    close_output(out[1]);
    if (!spawned) {
        // No object owns the read end yet, so it is closed by hand.
        close_output(out[0]);
        error = spawned.error();
        return nullptr;
    }
    // From here the object owns the child and the read end, so a return on failure stops the one
    // and closes the other. The port stays 0 until the line is read.
    std::unique_ptr<ServiceProcess> process(new ServiceProcess(*spawned, out[0], 0));
    // Generous: under Wine a process's start alone can take seconds.
    const auto line = first_line(out[0], std::chrono::seconds(20));
    if (!line || !line->starts_with(ready_prefix)) {
        error = "the service did not print its listening line, got: " + line.value_or("nothing");
        return nullptr;
    }
    process->port_ = std::stoi(line->substr(ready_prefix.size()));
    return process;
}

std::string ServiceProcess::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

httplib::Client ServiceProcess::client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(20));
    return client;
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
        // A last event without its blank line still counts, so a body that was cut off can be read
        // too.
        if (end == std::string::npos) {
            end = result.raw.size();
        }
        const std::string event = result.raw.substr(start, end - start);
        // Events that do not start with a data field are skipped; 6 is the length of the prefix.
        if (event.starts_with("data: ")) {
            result.data.push_back(event.substr(6));
        }
        start = end + 2;
    }
    for (const std::string& data : result.data) {
        // Parsing without exceptions turns [DONE] into a discarded value. It stays in data but
        // does not become a frame.
        Json frame = Json::parse(data, nullptr, false);
        if (frame.is_object()) {
            // The defaults let a frame without choices, delta or content add nothing to the text.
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
        // Without a response the status stays 0, which no HTTP answer has.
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
        // A final LF gives an empty last line: "a\nb\n" becomes a, b and an empty string. An empty
        // text gives one empty line.
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

std::string read_raw_until(int fd, const std::function<bool(const std::string&)>& done) {
    std::string got;
    char buffer[4096];
    while (!done(got)) {
        // The 10 seconds apply to each receive, not to the whole read. On a timeout the text so
        // far is returned, so the caller has to check that it holds what it waited for.
        const long n = receive_raw(fd, buffer, sizeof buffer, 10000);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

} // namespace quillmere::service::testing
