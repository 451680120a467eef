// Figures for bench/answer_caps_bench.sh; not a test. Runs one hostile answer of the local service
// through the client and prints what it cost: the process's peak resident memory and, for a
// stream, the bytes handed on towards the page (whose parser holds an unfinished event whole).
//   answer_caps_bench ORIGIN CASE MEBIBYTES      CASE: oneshot | stream-line | stream-error
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "net/commands.h"

namespace {

using namespace quillmere;

class NoSystemProxy final : public SystemProxySource {
public:
    SystemProxySettings read() const override { return {}; }
};

class CountingSink final : public EventSink {
public:
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        if (name == "sse-chunk") {
            bytes += payload["chunk"].get_ref<const std::string&>().size();
        } else {
            end = payload.dump();
        }
    }
    std::size_t bytes = 0;
    std::string end;
};

long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

std::string shortened(std::string text) {
    return text.size() > 160 ? text.substr(0, 160) + "…" : text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: answer_caps_bench ORIGIN CASE MEBIBYTES\n");
        return 2;
    }
    const std::string origin = argv[1];
    const std::string which = argv[2];
    const std::string mib = argv[3];
    const NoSystemProxy proxy;
    std::string outcome;
    std::size_t forwarded = 0;
    if (which == "oneshot") {
        auto answer = http_request(
            {"GET", origin + "/test/big?mb=" + mib, {}, std::nullopt, std::nullopt}, proxy);
        outcome =
            answer ? "answered " + std::to_string(answer->body.size()) + " bytes" : answer.error();
    } else {
        const std::string status = which == "stream-error" ? "500" : "200";
        AppState state;
        CountingSink sink;
        auto ended = stream_sse({"bench",
                                 origin + "/test/long-line?mb=" + mib + "&status=" + status,
                                 {},
                                 "",
                                 std::nullopt},
                                state, sink, proxy);
        outcome = ended ? sink.end : ended.error();
        forwarded = sink.bytes;
    }
    std::printf("%-13s %5s MiB  peak_rss_mb %7.1f  forwarded_mb %7.1f  %s\n", which.c_str(),
                mib.c_str(), static_cast<double>(peak_rss_kib()) / 1024.0,
                static_cast<double>(forwarded) / 1048576.0, shortened(outcome).c_str());
    return 0;
}
