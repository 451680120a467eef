#include <gtest/gtest.h>

#include <atomic>

#include "net/app_state.h"

namespace quillmere {
namespace {

TEST(StreamRegistry, TakeRemovesOnlyOnce) {
    StreamRegistry registry;
    auto handle = std::make_shared<StreamAbort>();
    registry.insert("a", handle);
    EXPECT_TRUE(registry.contains("a"));
    EXPECT_EQ(registry.take("a"), handle);
    EXPECT_EQ(registry.take("a"), nullptr);
    EXPECT_EQ(registry.size(), 0u);
}

TEST(StreamRegistry, RemoveIfSameKeepsAReusedId) {
    StreamRegistry registry;
    auto first = std::make_shared<StreamAbort>();
    auto second = std::make_shared<StreamAbort>();
    registry.insert("a", first);
    registry.insert("a", second);
    registry.remove_if_same("a", first);
    EXPECT_EQ(registry.take("a"), second);
}

TEST(StreamAbort, WakerRunsOnAbortAndAtOnceWhenAlreadyAborted) {
    std::atomic<int> wakes{0};
    StreamAbort before;
    before.set_waker([&] { ++wakes; });
    before.abort();
    EXPECT_EQ(wakes.load(), 1);
    StreamAbort after;
    after.abort();
    after.set_waker([&] { ++wakes; });
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_TRUE(after.aborted());
}

TEST(StreamRegistry, AbortAllAbortsAndEmpties) {
    StreamRegistry registry;
    auto a = std::make_shared<StreamAbort>();
    auto b = std::make_shared<StreamAbort>();
    registry.insert("a", a);
    registry.insert("b", b);
    registry.abort_all();
    EXPECT_TRUE(a->aborted());
    EXPECT_TRUE(b->aborted());
    EXPECT_EQ(registry.size(), 0u);
}

} // namespace
} // namespace quillmere
