/*
 * Drives the search command against a scratch results folder and checks its refusals, its events
 * and its counts. Hits arrive in RecordingEvents while search_results runs; the answer with the
 * counts comes when it returns. Searches and streams register their ids in the same state.streams,
 * so the later tests play one against the other and cancel by id, before a search starts as well
 * as in the middle of it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app_paths.h"
#include "net/commands.h"
#include "results/commands.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::TempDir;
using quillmere::testing::write_bytes;

// Keeps every event; a test may act on one as it arrives.
class RecordingEvents final : public EventSink {
public:
    std::vector<nlohmann::ordered_json> payloads;
    // Called after the payload is stored, so a test that looks at payloads.size() counts the event
    // at hand too.
    std::function<void(const nlohmann::ordered_json&)> on_event;
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        EXPECT_EQ(name, "search-hits");
        payloads.push_back(payload);
        if (on_event) {
            on_event(payload);
        }
    }
};

class SearchResultsCommand : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path root = tmp.path() / "results";
    AppPaths paths = quillmere::testing::scratch_app_paths(tmp);
    AppState state;
    RecordingEvents events;

    void put(const std::string& relative, std::string_view bytes) {
        fs::create_directories((root / relative).parent_path());
        write_bytes(root / relative, bytes);
    }

    std::expected<SearchSummary, std::string> search(const std::string& id,
                                                     const std::string& query) {
        return search_results({root.string(), id, query}, paths, state, events);
    }
};

struct Refusal {
    const char* name;
    std::string root;
    std::string query;
    std::string error;
};

class SearchRefusals : public SearchResultsCommand,
                       public ::testing::WithParamInterface<Refusal> {};

TEST_P(SearchRefusals, AnswerTheRefusalText) {
    const Refusal& r = GetParam();
    auto answer = search_results({r.root, "q", r.query}, paths, state, events);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), r.error);
    // A refused search leaves no id registered.
    EXPECT_EQ(state.streams.size(), 0u);
}

// The errors quote at most 40 characters of the query and then an ellipsis: 30 letters, the
// newline and 9 more letters make 40, as do the newline and 39 spaces. The length rule comes
// first: 1001 bytes are too long even with a newline and a relative root beside them, while 1000
// bytes pass and the root is what gets refused.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchRefusals,
    ::testing::Values(
        Refusal{"BlankQuery", "/tmp", " \u3000 ", "搜索词为空"},
        Refusal{"TwoLines", "/tmp", "雨\n雪", "搜索词只能是一行：雨\n雪"},
        Refusal{"RelativeRoot", "results", "雨", "成果文件夹必须是绝对路径：results"},
        Refusal{"LongSecondLineQuotedShort", "/tmp",
                std::string(30, 'a') + "\n" + std::string(200, 'b'),
                "搜索词只能是一行：" + std::string(30, 'a') + "\n" + std::string(9, 'b') + "…"},
        Refusal{"OverLongBeforeAnyOtherRule", "results", "\n" + std::string(1000, ' '),
                "搜索词太长（最多 1000 字节）：\n" + std::string(39, ' ') + "…"},
        Refusal{"LongestQueryIsTaken", "results", std::string(1000, 'a'),
                "成果文件夹必须是绝对路径：results"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchResultsCommand, SendsHitsAsEventsOfItsIdAndAnswersTheCounts) {
    put("2026-03-07/a.txt", "雪\n下雨了");
    put("2026-03-06/b.txt", "无");
    // The blanks around the query are dropped; with them it would not match.
    auto answer = search("q-1", "  雨 ");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(nlohmann::ordered_json(*answer).dump(),
              R"({"hits":1,"results":1,"scanned":2,"truncated":false,"cancelled":false})");
    ASSERT_EQ(events.payloads.size(), 1u);
    // Lines and places count from zero: the match is on the second line, after one character.
    EXPECT_EQ(events.payloads[0].dump(),
              R"({"id":"q-1","day":"2026-03-07","name":"a.txt","lines":[{"field":"text",)"
              R"("line":1,"text":"下雨了","start":1,"length":1}]})");
    EXPECT_EQ(state.streams.size(), 0u);
}

TEST_F(SearchResultsCommand, CancelOfTheOldQueryStopsItWhileTheNewOneRunsWhole) {
    constexpr int kResults = 200;
    for (int i = 0; i < kResults; ++i) {
        put("2026-03-07/r" + std::to_string(1000 + i) + ".txt", "雨");
    }
    // The page cancels the search of the old query by its id as soon as the query changes.
    events.on_event = [&](const nlohmann::ordered_json& payload) {
        // The second event is already stored when this cancels, so the old search must end with
        // exactly two results reported.
        if (payload["id"] == "old" && events.payloads.size() == 2) {
            ASSERT_TRUE(stream_cancel({"old"}, state).has_value());
        }
    };
    auto old = search("old", "雨");
    ASSERT_TRUE(old.has_value()) << old.error();
    EXPECT_TRUE(old->cancelled);
    EXPECT_EQ(old->results, 2u);
    // Some results beyond the two reported may have been scanned by then, but not the whole
    // folder.
    EXPECT_LT(old->scanned, static_cast<std::uint64_t>(kResults));

    // Leaves the new search's events alone in the list, so front() is its first.
    events.payloads.clear();
    auto fresh = search("new", "雨");
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    EXPECT_FALSE(fresh->cancelled);
    EXPECT_EQ(fresh->scanned, static_cast<std::uint64_t>(kResults));
    EXPECT_EQ(events.payloads.front()["id"], "new");
}

// Ids are the page's; a search and a stream that were given the same one must not cancel each
// other, so the later is refused and a cancel stops the task the id belongs to.
TEST_F(SearchResultsCommand, AnIdInUseByAStreamIsRefusedAndTheCancelStopsTheStream) {
    put("2026-03-07/a.txt", "雨");
    // A stream's entry put in by hand, so that the id is taken without a connection being made.
    auto stream = std::make_shared<StreamAbort>();
    ASSERT_TRUE(state.streams.insert("s1", stream, TaskKind::stream));
    EXPECT_EQ(search("s1", "雨"), std::unexpected(std::string("搜索任务号已被另一个任务使用")));
    ASSERT_TRUE(stream_cancel({"s1"}, state));
    EXPECT_TRUE(stream->aborted());

    // Now the other way round: a search holds the id and the stream is the one refused, before it
    // emits an event.
    Registration running(state.streams, "q1", TaskKind::search);
    ASSERT_TRUE(running.accepted());
    EXPECT_EQ(stream_sse({"q1", "http://127.0.0.1:9/", {}, "", std::nullopt}, state, events),
              std::unexpected(std::string("流任务失败：任务号已被一个搜索使用")));
    EXPECT_TRUE(events.payloads.empty());
    ASSERT_TRUE(stream_cancel({"q1"}, state));
    EXPECT_TRUE(running.handle().aborted());
}

// The page cancels the old query's search at once; its task may not have started yet.
TEST_F(SearchResultsCommand, ACancelThatCameBeforeTheSearchStartedStopsIt) {
    put("2026-03-07/a.txt", "雨");
    // No task has this id yet; the cancel still succeeds and is kept for the search that comes
    // with it.
    ASSERT_TRUE(stream_cancel({"old"}, state));
    auto old = search("old", "雨");
    ASSERT_TRUE(old.has_value()) << old.error();
    EXPECT_TRUE(old->cancelled);
    // Stopped before the first result was looked at, yet answered as a cancelled search and not as
    // an error.
    EXPECT_EQ(old->scanned, 0u);
    EXPECT_TRUE(events.payloads.empty());
    // The early cancel is used up: nothing stays behind under the id.
    EXPECT_EQ(state.streams.size(), 0u);
}

} // namespace
} // namespace quillmere
