/*
 * Compares many simultaneous streams with a single reference run made before them, and samples the
 * service's thread count while they are open. Client threads write their results into vectors, and
 * the main thread reads those after joining them. The order matters: the reference run comes
 * first, then the thread baseline, then the load, and the history is counted last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "quillmere/deployment.h"
#include "service_process.h"

namespace quillmere::service::testing {
namespace {

const std::string key = std::string(deployment::key_prefix) + "load";

// 50 clients at once on one service: half read their stream to the end, half leave after a few
// frames. Every complete stream must be the same chapter, the server must not grow threads per
// stream, and every abandoned stream must end and be charged.
TEST(Load, FiftyConcurrentStreamsWithHalfTheClientsLeaving) {
    constexpr int clients = 50;
    std::string error;
    // 64 threads are more than the 50 clients, so each stream can have one without the service
    // starting more. The pace keeps the streams open long enough to overlap.
    const auto service = ServiceProcess::start(
        {"--key", key, "--pace-ms", "2", "--threads", "64", "--test-routes"}, error);
    ASSERT_TRUE(service) << error;

    std::string skel = "# 第五章";
    for (int i = 0; i < 16; ++i) {
        skel += i % 4 == 0 ? "\n\u3000\u3000夜里又下起了雨。" : "\n\u3000\u3000【】";
    }
    const Json body = continue_body(
        "\u3000\u3000雨下了一整夜，他坐在窗前，看着街上的灯一盏一盏熄灭。\n"
        "\u3000\u3000她推门进来，把伞靠在墙角，说：“明天还要早起。”",
        "\u3000\u3000天亮的时候，雨停了。他收拾好行李，走到门口又回头看了一眼。", skel);
    // Also puts one finished run into the history, which the counts at the end have to include.
    const StreamResult reference = run_continue(*service, key, body);
    ASSERT_TRUE(reference.done);
    const std::size_t threads_before = service->threads();

    // Sized before the threads start, and each thread touches just its own index, so no lock is
    // needed.
    std::vector<StreamResult> results(clients);
    std::vector<std::size_t> left_after(clients, 0);
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < clients; ++i) {
        workers.emplace_back([&, i] {
            if (i % 2 == 0) {
                results[i] = run_continue(*service, key, body);
            } else {
                httplib::Client client = service->client();
                httplib::Request req = continue_request(key, body);
                req.content_receiver = [&, i](const char*, std::size_t n, std::uint64_t,
                                              std::uint64_t) {
                    left_after[i] += n;
                    return left_after[i] < 400;
                };
                client.send(req);
            }
            ++finished;
        });
    }
    std::size_t threads_peak = 0;
    // Samples the peak while the clients run. The result is not checked, since the joins below
    // wait for the clients in any case.
    poll_until(
        [&] {
            threads_peak = std::max(threads_peak, service->threads());
            return finished.load() == clients;
        },
        std::chrono::seconds(40));
    for (std::thread& worker : workers) {
        worker.join();
    }

    for (int i = 0; i < clients; i += 2) {
        EXPECT_TRUE(results[i].done) << "client " << i;
        // Compares inside EXPECT_TRUE, so a failure prints sizes and the status and not two whole
        // chapters.
        EXPECT_TRUE(results[i].text == reference.text)
            << "client " << i << " got " << results[i].text.size() << " bytes of text, status "
            << results[i].status;
    }
    for (int i = 1; i < clients; i += 2) {
        EXPECT_GE(left_after[i], 400u) << "client " << i << " never got its first frames";
    }
    EXPECT_LE(threads_peak, threads_before) << "the server started threads per stream";

    httplib::Client client = service->client();
    EXPECT_TRUE(poll_until([&] {
        const auto stats = client.Get("/test/stats");
        return stats && Json::parse(stats->body)["open_streams"] == 0;
    })) << "abandoned streams kept running";
    int stopped = 0;
    int aborted = 0;
    ASSERT_TRUE(poll_until([&] {
        // The limit of 100 leaves room for all 51 runs, the 50 clients and the reference.
        const auto history = client.Get("/v1/requests?limit=100", bearer(key));
        if (!history) {
            return false;
        }
        const Json runs = Json::parse(history->body)["requests"];
        stopped = static_cast<int>(std::count_if(
            runs.begin(), runs.end(), [](const Json& r) { return r["finish"] == "stop"; }));
        aborted = static_cast<int>(std::count_if(
            runs.begin(), runs.end(), [](const Json& r) { return r["finish"] == "client_abort"; }));
        return stopped + aborted == clients + 1;
    }));
    // 25 clients read to the end, and the reference run makes it 26.
    EXPECT_EQ(stopped, clients / 2 + 1);
    EXPECT_EQ(aborted, clients / 2);
    EXPECT_EQ(service->threads(), threads_before);
}

} // namespace
} // namespace quillmere::service::testing
