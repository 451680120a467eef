// The workers that run the commands: a bounded pool for short work, a thread of its own for a
// stream, and a refusal instead of an abort when the system gives no thread.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>
#include <vector>

#include "bridge/workers.h"
#include "test_support.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// A deadline only against a hang; nothing here is timed.
constexpr auto kHang = 20s;

// The latch keeps the running jobs blocked, so with a limit of three the other 47 of the 50 have
// to queue. The pool size is read while they are stuck and again after all have run, because
// growth in either phase would break the limit.
TEST(CommandWorkers, ShortWorkBeyondThePoolQueuesOnItsThreads) {
    CommandWorkers workers(3);
    testing::Latch release(1);
    std::atomic<int> done = 0;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(workers.run_short([&] {
            release.wait();
            ++done;
        }));
    }
    EXPECT_EQ(workers.pool_size(), 3u);
    release.count_down();
    ASSERT_TRUE(workers.wait_idle(kHang));
    EXPECT_EQ(done, 50);
    EXPECT_EQ(workers.pool_size(), 3u);
}

// Idling after each job means a free thread exists when the next one arrives. All 200 jobs must
// therefore share the first thread, although the limit would allow four.
TEST(CommandWorkers, WorkOneAfterAnotherNeedsOneThread) {
    CommandWorkers workers(4);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(workers.run_short([] {}));
        ASSERT_TRUE(workers.wait_idle(kHang));
    }
    EXPECT_EQ(workers.pool_size(), 1u) << "a thread was started while one waited idle";
}

TEST(CommandWorkers, RequestsThatHangHoldUpNeitherLocalWorkNorMoreThanTheirPool) {
    CommandWorkers workers(2);
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> requests = 0;
    for (int i = 0; i < 5; ++i) {
        // Each job holds its own copy of the shared future, so one set_value wakes them all. With
        // two network threads, two requests block and three wait in the queue.
        ASSERT_TRUE(workers.run_short(
            [&, released] {
                released.wait();
                ++requests;
            },
            Lane::network));
    }
    std::promise<void> saved;
    // This job has to finish while the network requests are still unreleased, which proves that
    // the lanes do not share threads.
    ASSERT_TRUE(workers.run_short([&] { saved.set_value(); }, Lane::local));
    EXPECT_EQ(saved.get_future().wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(workers.pool_size(Lane::network), 2u);
    EXPECT_EQ(workers.pool_size(Lane::local), 1u);
    release.set_value();
    ASSERT_TRUE(workers.wait_idle(kHang));
    EXPECT_EQ(requests, 5);
}

TEST(CommandWorkers, LongWorkNeverHoldsUpShortWork) {
    CommandWorkers workers(1);
    testing::Latch streams_end(1);
    // Each stream counts down and then blocks, so this latch opens only once all three run at the
    // same time. That is more than the pool's limit of one, so streams cannot be borrowing its
    // thread.
    testing::Latch streams_started(3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(workers.run_long([&] {
            streams_started.count_down();
            streams_end.wait();
        }));
    }
    streams_started.wait();
    std::promise<void> short_done;
    ASSERT_TRUE(workers.run_short([&] { short_done.set_value(); }));
    EXPECT_EQ(short_done.get_future().wait_for(kHang), std::future_status::ready);
    EXPECT_FALSE(workers.wait_idle(0ms)) << "the streams still run";
    streams_end.count_down();
    EXPECT_TRUE(workers.wait_idle(kHang));
}

// Throws the error std::thread itself throws when the system cannot start one.
std::thread no_thread(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(CommandWorkers, NoThreadToStartIsAFailureOfThatWorkOnly) {
    CommandWorkers workers(2, no_thread);
    bool ran = false;
    auto short_work = workers.run_short([&] { ran = true; });
    ASSERT_FALSE(short_work);
    EXPECT_NE(short_work.error().find("Resource temporarily unavailable"), std::string::npos)
        << short_work.error();
    auto long_work = workers.run_long([&] { ran = true; });
    ASSERT_FALSE(long_work);
    EXPECT_NE(long_work.error().find("Resource temporarily unavailable"), std::string::npos)
        << long_work.error();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(workers.wait_idle(0ms)) << "refused work is not waited for";
}

TEST(CommandWorkers, APoolThatHasThreadsQueuesWhenNoMoreCanStart) {
    int started = 0;
    // The starter succeeds on its first call and throws on later ones, so the pool can never grow
    // past one thread. Every job must still be accepted and run by that thread, and a failed start
    // must not count in the pool size.
    CommandWorkers workers(4, [&](std::function<void()> work) {
        if (started++ > 0) {
            return no_thread(std::move(work));
        }
        return std::thread(std::move(work));
    });
    std::atomic<int> done = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(workers.run_short([&] { ++done; }));
    }
    ASSERT_TRUE(workers.wait_idle(kHang));
    EXPECT_EQ(done, 10);
    EXPECT_EQ(workers.pool_size(), 1u);
}

} // namespace
} // namespace quillmere
