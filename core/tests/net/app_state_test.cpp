#include <gtest/gtest.h>

#include <atomic>
#include <string>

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

struct ClashCase {
    std::string name;
    TaskKind first;
    TaskKind second;
    bool second_accepted;
};

class IdClashes : public ::testing::TestWithParam<ClashCase> {};

// A cancel by id must reach the task the id was given to: only a stream may take over the id of
// a stream, and the cancel then reaches the later one.
TEST_P(IdClashes, AnIdInUseIsRefusedUnlessAStreamTakesOverAStreams) {
    const ClashCase& c = GetParam();
    StreamRegistry registry;
    auto first = std::make_shared<StreamAbort>();
    auto second = std::make_shared<StreamAbort>();
    ASSERT_TRUE(registry.insert("a", first, c.first));
    EXPECT_EQ(registry.insert("a", second, c.second), c.second_accepted);
    const auto cancelled = registry.take("a");
    EXPECT_EQ(cancelled, c.second_accepted ? second : first);
    EXPECT_FALSE(first->aborted());
    EXPECT_FALSE(second->aborted());
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdClashes,
    ::testing::Values(ClashCase{"StreamAfterStream", TaskKind::stream, TaskKind::stream, true},
                      ClashCase{"SearchAfterStream", TaskKind::stream, TaskKind::search, false},
                      ClashCase{"StreamAfterSearch", TaskKind::search, TaskKind::stream, false},
                      ClashCase{"SearchAfterSearch", TaskKind::search, TaskKind::search, false}),
    [](const auto& info) { return info.param.name; });

TEST(StreamRegistry, ASearchCancelledBeforeItRegisteredStartsStopped) {
    StreamRegistry registry;
    EXPECT_EQ(registry.take("early"), nullptr);
    auto search = std::make_shared<StreamAbort>();
    ASSERT_TRUE(registry.insert("early", search, TaskKind::search));
    EXPECT_TRUE(search->aborted());
    registry.remove_if_same("early", search);
    auto later = std::make_shared<StreamAbort>();
    ASSERT_TRUE(registry.insert("early", later, TaskKind::search));
    EXPECT_FALSE(later->aborted()) << "one early cancel stops one search";
    auto stream = std::make_shared<StreamAbort>();
    registry.take("s");
    ASSERT_TRUE(registry.insert("s", stream, TaskKind::stream));
    EXPECT_FALSE(stream->aborted()) << "a stream runs on after a cancel that came first";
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
