// Prints the throughput of stream_sse into a counting sink and the latency of stream_cancel.
// Not a test: bench/stream_bench.sh starts the local service and runs it beside curl.
//   net_stream_bench ORIGIN [MEBIBYTES] [CANCEL_ROUNDS]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/commands.h"

namespace {

using namespace quillmere;
using Clock = std::chrono::steady_clock;

// Runs two measurements in a fixed order against the service at ORIGIN, and a failure in the first
// skips the second. The first times one large stream_sse call on the main thread. The second
// starts stream_sse on another thread, waits until the stream has reached a known state, cancels
// it and times how long the call takes to return. Both pass a system proxy source that reports
// default settings and read their results from a counting sink, whose mutex guards the totals that
// the streaming thread writes and the main thread reads.
class NoSystemProxy final : public SystemProxySource {
public:
    SystemProxySettings read() const override { return {}; }
};

// Takes events as the shell does, a chunk's text as it is (run_stream sends every chunk so)
// and any other payload serialised, and counts.
class CountingSink final : public EventSink {
public:
    // Serialises before taking the lock, so the mutex is held only for the append. Every payload
    // that is not a chunk lands in ends_, which is why the callers can judge a run by its size.
    void emit(std::string_view, const nlohmann::ordered_json& payload) override {
        const std::string text = payload.dump();
        std::lock_guard lock(mutex_);
        ends_.push_back(text);
        changed_.notify_all();
    }
    // Keeps only the size of the text, so a long stream costs the sink no memory.
    void emit_chunk(std::string_view, std::string_view chunk) override {
        std::lock_guard lock(mutex_);
        ++chunks_;
        chunk_bytes_ += chunk.size();
        changed_.notify_all();
    }
    void wait_for_chunks(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate is tested under the lock before sleeping, so a chunk that arrived before
        // this call is not missed.
        changed_.wait(lock, [&] { return chunks_ >= count; });
    }
    std::size_t chunks() const {
        std::lock_guard lock(mutex_);
        return chunks_;
    }
    std::size_t chunk_bytes() const {
        std::lock_guard lock(mutex_);
        return chunk_bytes_;
    }
    // Returns a copy, so the caller can read it without holding the lock.
    std::vector<std::string> ends() const {
        std::lock_guard lock(mutex_);
        return ends_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t chunks_ = 0;
    std::size_t chunk_bytes_ = 0;
    std::vector<std::string> ends_;
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int throughput(const std::string& origin, int mebibytes) {
    const NoSystemProxy system;
    AppState state;
    CountingSink sink;
    const auto start = Clock::now();
    auto result = stream_sse(
        {"bench", origin + "/test/big?mb=" + std::to_string(mebibytes), {}, "", std::nullopt},
        state, sink, system);
    // Taken before the result is checked, so the time covers connecting, the request and the whole
    // body, but no reporting.
    const double ms = ms_since(start);
    if (!result || sink.ends().size() != 1) {
        std::cerr << "stream failed: " << (result ? sink.ends().front() : result.error()) << "\n";
        return 1;
    }
    const double mib = static_cast<double>(sink.chunk_bytes()) / (1024.0 * 1024.0);
    // The rate divides by seconds: 20 MiB in 400 ms gives 20 / 0.4 = 50.0 MiB/s.
    std::cout << std::fixed << std::setprecision(1) << "stream_sse: " << mib << " MiB in " << ms
              << " ms = " << mib / (ms / 1000.0) << " MiB/s, " << sink.chunks() << " chunks ("
              << std::setprecision(0) << static_cast<double>(sink.chunk_bytes()) / sink.chunks()
              << " bytes each on average)\n";
    return 0;
}

// From stream_cancel to the return of the cancelled stream_sse call.
int cancel_latency(const std::string& origin, int rounds) {
    const NoSystemProxy system;
    std::vector<double> silent;
    std::vector<double> before_head;
    for (int i = 0; i < rounds; ++i) {
        // Each round measures both situations, with fresh state and a fresh sink for each sample.
        for (const bool head : {true, false}) {
            AppState state;
            CountingSink sink;
            std::string id = "c";
            id += std::to_string(i);
            const std::string path = head ? "/test/silent?frames=1" : "/test/slow-head?ms=600000";
            // The lambda borrows the locals by reference. The future is declared after them, so it
            // is destroyed first, and its destructor waits for the thread.
            auto running = std::async(std::launch::async, [&] {
                return stream_sse({id, origin + path, {}, "", std::nullopt}, state, sink, system);
            });
            if (head) {
                sink.wait_for_chunks(1);
            } else {
                // No event arrives before the head, so the registered id is the only sign that the
                // call is under way.
                while (!state.streams.contains(id)) {
                    std::this_thread::yield();
                }
            }
            const auto start = Clock::now();
            stream_cancel({id}, state);
            const auto outcome = running.get();
            (head ? silent : before_head).push_back(ms_since(start));
            // A cancelled call must return an error and emit no end payload; anything else would
            // make the sample meaningless.
            if (outcome || !sink.ends().empty()) {
                std::cerr << "the cancelled stream did not fail without an end\n";
                return 1;
            }
        }
    }
    for (auto* samples : {&silent, &before_head}) {
        // Sorting puts the median in the middle and the maximum last. With 20 samples the median
        // is index 10, the upper of the two middle values.
        std::sort(samples->begin(), samples->end());
        std::cout << std::fixed << std::setprecision(3)
                  << (samples == &silent ? "cancel, silent stream after its head: "
                                         : "cancel, stream waiting for its head:   ")
                  << "median " << (*samples)[samples->size() / 2] << " ms, max " << samples->back()
                  << " ms over " << samples->size() << " rounds\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: net_stream_bench ORIGIN [MEBIBYTES] [CANCEL_ROUNDS]\n";
        return 2;
    }
    const std::string origin = argv[1];
    const int mebibytes = argc > 2 ? std::stoi(argv[2]) : 20;
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 20;
    if (const int rc = throughput(origin, mebibytes); rc != 0) {
        return rc;
    }
    return cancel_latency(origin, rounds);
}
