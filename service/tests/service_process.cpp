#include "service_process.h"

namespace quillmere::service::testing {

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

} // namespace quillmere::service::testing
