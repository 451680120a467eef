// stream_sse and stream_cancel against the local service.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/dispatch.h"
#include "net/commands.h"
#include "net/event_guard.h"
#include "net/text.h"
#include "peers.h"
#include "text/utf8.h"

namespace quillmere {
namespace {

using namespace testing_peers;
using nlohmann::json;
using StreamResult = std::expected<void, std::string>;

// A stream_sse call on a thread of its own. When a failed assertion leaves the test before the
// call was answered, the streams still registered are cancelled, so the test ends at once.
template <class Result> class Running {
public:
    // Keeps a pointer to the state, which must therefore outlive this object; the tests declare it
    // first.
    Running(AppState& state, std::future<Result> result)
        : state_(&state), result_(std::move(result)) {}
    // Lets the helper return it by value and a vector hold it. A moved-from future is no longer
    // valid, so the destructor of the source cancels nothing.
    Running(Running&&) = default;
    ~Running() {
        // False once get() has taken the result, so a test that ran to its end skips the abort.
        // Otherwise the abort must come before the wait, or a silent stream would keep the wait
        // from returning.
        if (result_.valid()) {
            state_->streams.abort_all();
            result_.wait();
        }
    }
    // The 20 s limit turns a stuck stream into a failed assertion instead of a hung test run.
    bool finishes() { return result_.wait_for(20s) == std::future_status::ready; }
    // May be called once: it consumes the future.
    Result get() { return result_.get(); }

private:
    AppState* state_;
    std::future<Result> result_;
};
using RunningStream = Running<StreamResult>;

// The strings are moved into the thread's lambda, while state and events are only borrowed and
// must live until the call returns.
RunningStream start_stream(AppState& state, EventSink& events, std::string id, std::string url,
                           Headers headers = {}, std::string body = "") {
    return RunningStream(
        state,
        std::async(std::launch::async, [&state, &events, id = std::move(id), url = std::move(url),
                                        headers = std::move(headers), body = std::move(body)] {
            return stream_sse({id, url, headers, body, std::nullopt}, state, events,
                              no_system_proxy());
        }));
}

bool finishes(RunningStream& stream) {
    return stream.finishes();
}

// The same body read in one piece, to compare the streamed pieces with.
std::string whole_body(const std::string& path) {
    auto answer = http_request({"GET", service().url(path), {}, std::nullopt, std::nullopt},
                               no_system_proxy());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string. The error is read only when the check fails, and the caller
    // then compares with an empty body.
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer->body : std::string();
}

// Returns the pieces in recorded order and separately, so tests can look at where the stream was
// cut; joined_chunks serves those that need only the text.
std::vector<std::string> chunks_of(const RecordingEvents& events, const std::string& id) {
    std::vector<std::string> out;
    for (const Event& e : events.of(id)) {
        if (e.name == "sse-chunk") {
            out.push_back(e.payload["chunk"]);
        }
    }
    return out;
}

TEST(StreamSse, ForwardsEachPieceAndKeepsSplitCharactersWhole) {
    // Four pieces, each cut inside a character; the pauses between them are long enough that a
    // busy machine does not let two arrive in one read (20 ms did, in loaded suite runs).
    const std::string path = "/test/split-utf8?pause_ms=150";
    AppState state;
    RecordingEvents events;
    auto result = start_stream(state, events, "s1", service().url(path));
    ASSERT_TRUE(finishes(result));
    ASSERT_TRUE(result.get());

    const std::vector<std::string> chunks = chunks_of(events, "s1");
    // Four pieces sent apart must give at least four chunks; fewer means that some were held back
    // and merged.
    EXPECT_GT(chunks.size(), 3u) << "pieces were gathered instead of forwarded";
    for (const std::string& chunk : chunks) {
        // Decoding each piece by itself would turn the halves of a cut character into replacement
        // characters.
        EXPECT_EQ(chunk.find(text::kReplacementCharacter), std::string::npos) << chunk;
    }
    // Shows that holding back the incomplete bytes neither lost nor repeated any of them.
    EXPECT_EQ(events.joined_chunks("s1"), whole_body(path));

    const std::vector<Event> all = events.of("s1");
    ASSERT_EQ(events.count("sse-end", "s1"), 1u);
    EXPECT_EQ(all.back().name, "sse-end");
    // Compares the whole object, so an additional key fails too. A successful end carries an
    // explicit null as its error.
    EXPECT_EQ(all.back().payload, json({{"id", "s1"}, {"status", 200}, {"error", nullptr}}));
    EXPECT_EQ(all.front().payload.size(), 2u) << "a chunk carries only id and chunk";
    // The registration must be gone by the time the call has returned.
    EXPECT_FALSE(state.streams.contains("s1"));
}

TEST(StreamSse, AFastBodyArrivesInReadSizedPiecesNotInBatches) {
    const std::string path = "/test/big?kb=2048";
    AppState state;
    RecordingEvents events;
    auto result = start_stream(state, events, "big", service().url(path));
    ASSERT_TRUE(finishes(result));
    ASSERT_TRUE(result.get());
    const std::vector<std::string> chunks = chunks_of(events, "big");
    // libcurl reads at most 16 KiB at a time; a piece never holds much more than one read.
    const auto largest = std::ranges::max(chunks, {}, &std::string::size).size();
    // Allows two 16 KiB reads. Gathering the 2 MiB body into larger batches would exceed it.
    EXPECT_LE(largest, 32u * 1024u);
    EXPECT_EQ(events.joined_chunks("big"), whole_body(path));
}

TEST(StreamSse, StreamsAContinuationOfTheService) {
    AppState state;
    RecordingEvents events;
    const json body = {{"p1", "他走进屋里。\n外面下着雨。"},
                       {"p2", "她在窗前等他。\n雨还没停。"},
                       {"skel", "第三章\n他推开门。\n【】\n【】\n【】\n她笑了。"},
                       {"stream", true}};
    auto result = start_stream(state, events, "run", service().url("/v1/continue"),
                               {{"Authorization", std::string("Bearer ") + LocalService::kKey},
                                {"Content-Type", "application/json"},
                                {"Accept", "text/event-stream"}},
                               body.dump());
    ASSERT_TRUE(finishes(result));
    ASSERT_TRUE(result.get());
    // Joined before searching, because a chunk boundary may fall anywhere, even inside the final
    // marker.
    const std::string text = events.joined_chunks("run");
    EXPECT_NE(text.find("\"finish\":\"stop\""), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("data: [DONE]\n\n")) << text;
    EXPECT_EQ(events.of("run").back().payload["status"], 200);
}

// Mixes 6 three-byte characters with 10 digits, so a unit is 16 characters but 28 bytes. A limit
// counted in bytes would therefore cut at a different place than one counted in characters.
const std::string kErrorUnit = "服务端长错误0123456789"; // 16 characters

std::string repeated(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

struct ErrorCase {
    std::string name;
    // Makes GoogleTest print the case name in its messages instead of the raw bytes of the struct.
    friend std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.name; }
    std::string path;
    int status;
    std::string error;
};

class StreamErrorAnswers : public ::testing::TestWithParam<ErrorCase> {};

// An error answer produces a single event: its body is not forwarded as chunks but placed in the
// end event, behind the status.
TEST_P(StreamErrorAnswers, EndWithTheStatusAndTheCutBody) {
    const ErrorCase& c = GetParam();
    AppState state;
    RecordingEvents events;
    auto result = start_stream(state, events, "e", service().url(c.path));
    ASSERT_TRUE(finishes(result));
    ASSERT_TRUE(result.get());
    ASSERT_EQ(events.of("e").size(), 1u) << "no chunks for an error answer";
    EXPECT_EQ(events.of("e")[0].payload,
              json({{"id", "e"}, {"status", c.status}, {"error", c.error}}));
}

// The last three cases pin the cut at 400 characters, which is 25 units of 16. Bodies of 1000 and
// 401 keep the first 400 and gain an ellipsis, while a body of exactly 400 stays as it is. The
// names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamErrorAnswers,
    ::testing::Values(
        ErrorCase{"unauthorized_json", "/test/status?code=401&message=API%20Key%20bad", 401,
                  R"(HTTP 401：{"error":{"code":"test_status","message":"API Key bad"}})"},
        ErrorCase{"rate_limited_json", "/test/status?code=429&retry_after=3", 429,
                  R"(HTTP 429：{"error":{"code":"test_status","message":"测试状态 429",)"
                  R"("retry_after":3}})"},
        ErrorCase{"service_missing_key", "/v1/continue", 401,
                  R"(HTTP 401：{"error":{"code":"missing_key",)"
                  R"("message":"缺少 API Key，请在设置里填写"}})"},
        ErrorCase{"body_of_1000_is_cut", "/test/error?len=1000&status=500", 500,
                  "HTTP 500：" + repeated(kErrorUnit, 25) + "…"},
        ErrorCase{"body_of_401_is_cut", "/test/error?len=401&status=502", 502,
                  "HTTP 502：" + repeated(kErrorUnit, 25) + "…"},
        ErrorCase{"body_of_400_is_whole", "/test/error?len=400&status=500", 500,
                  "HTTP 500：" + repeated(kErrorUnit, 25)}),
    [](const auto& info) { return info.param.name; });

struct RawErrorCase {
    std::string name;
    // Prints the name alone, since the bodies may hold bytes that are not valid UTF-8.
    friend std::ostream& operator<<(std::ostream& os, const RawErrorCase& c) {
        return os << c.name;
    }
    std::string head; // status line and headers, without the length
    std::string body;
    std::string error;
};

class StreamErrorBodies : public ::testing::TestWithParam<RawErrorCase> {};

TEST_P(StreamErrorBodies, AreDecodedByTheirCharset) {
    const RawErrorCase& c = GetParam();
    // The length is counted in bytes of the undecoded body, so the GBK case announces 4 although
    // its text has two characters. The head must end with a line break, because the next header is
    // appended directly to it.
    RawPeer peer(c.head + "Content-Length: " + std::to_string(c.body.size()) +
                 "\r\nConnection: close\r\n\r\n" + c.body);
    AppState state;
    RecordingEvents events;
    auto result = start_stream(state, events, "r", peer.url("/v1/continue"));
    ASSERT_TRUE(finishes(result));
    ASSERT_TRUE(result.get());
    ASSERT_EQ(events.of("r").size(), 1u);
    EXPECT_EQ(events.of("r")[0].payload["error"], c.error);
}

// An empty body still gives the prefix with nothing after it. The GBK bytes must come out as the
// same text in UTF-8. The byte 0xFF can never occur in UTF-8, so it becomes one replacement
// character and the "a" before it survives.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamErrorBodies,
    ::testing::Values(
        RawErrorCase{"empty", "HTTP/1.1 503 Service Unavailable\r\n", "", "HTTP 503："},
        RawErrorCase{"gbk",
                     "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; "
                     "charset=GBK\r\n",
                     "\xD6\xD0\xCE\xC4", "HTTP 500：中文"},
        RawErrorCase{"broken_utf8", "HTTP/1.1 400 Bad Request\r\n", "a\xFF", "HTTP 400：a\uFFFD"}),
    [](const auto& info) { return info.param.name; });

TEST(StreamSse, ConnectionDroppedMidwayKeepsTheChunksAndEndsInterrupted) {
    AppState state;
    RecordingEvents events;
    auto result = start_stream(state, events, "d", service().url("/test/drop?frames=2"));
    ASSERT_TRUE(finishes(result));
    ASSERT_TRUE(result.get());
    const std::string text = events.joined_chunks("d");
    // Both frames sent before the drop must have been delivered, even though the stream then
    // fails.
    EXPECT_NE(text.find("甲"), std::string::npos) << text;
    EXPECT_NE(text.find("乙"), std::string::npos) << text;
    const Event end = events.of("d").back();
    ASSERT_EQ(end.name, "sse-end");
    // The head had already arrived, so the end keeps its status 200 and only the error text tells
    // of the break.
    EXPECT_EQ(end.payload["status"], 200);
    // Only the prefix is compared, as the rest describes the particular transport failure.
    EXPECT_TRUE(end.payload["error"].get<std::string>().starts_with("流中断：")) << end.payload;
}

// A line that never ends would grow the page's parser without bound: the stream ends as an
// error at the limit, and what came before it stays delivered.
TEST(StreamSse, AnEventBeyondTheLimitEndsTheStreamAsAnErrorKeepingWhatCame) {
    AppState state;
    RecordingEvents events;
    auto result = start_stream(state, events, "l", service().url("/test/long-line?mb=20"));
    ASSERT_TRUE(finishes(result));
    ASSERT_TRUE(result.get());
    const std::string text = events.joined_chunks("l");
    EXPECT_NE(text.find("甲"), std::string::npos);
    // The 1024 bytes leave room for what came before the long line and for its last piece. Without
    // the limit, the text would grow towards the full 20 MB.
    EXPECT_LE(text.size(), kStreamEventLimit + 1024);
    const Event end = events.of("l").back();
    ASSERT_EQ(end.name, "sse-end");
    // The failure lies in the body, so the status of the head is still reported.
    EXPECT_EQ(end.payload["status"], 200);
    EXPECT_EQ(end.payload["error"], "流中断：服务器的一条消息超过 1 MiB 仍未结束");
}

TEST(StreamSse, AnEndlessErrorBodyEndsWithItsCutText) {
    AppState state;
    RecordingEvents events;
    // A million characters must give exactly the text that 1000 give, so the length of the body
    // has no influence on the message.
    auto result = start_stream(state, events, "e", service().url("/test/error?len=1000000"));
    ASSERT_TRUE(finishes(result));
    ASSERT_TRUE(result.get());
    ASSERT_EQ(events.of("e").size(), 1u);
    EXPECT_EQ(events.of("e")[0].payload["error"], "HTTP 500：" + repeated(kErrorUnit, 25) + "…");
}

TEST(StreamSse, UnreachableHostEndsWithStatusZero) {
    // Supplies a port on which connections are refused; it stays in scope for the whole call.
    const RefusingPort port;
    AppState state;
    RecordingEvents events;
    auto result =
        start_stream(state, events, "u", "http://127.0.0.1:" + std::to_string(port.port()) + "/");
    ASSERT_TRUE(finishes(result));
    ASSERT_TRUE(result.get());
    ASSERT_EQ(events.of("u").size(), 1u);
    const json end = events.of("u")[0].payload;
    // There was no HTTP answer to take a status from, so zero stands for none. The call itself
    // still succeeds, and the failure is reported through the end event.
    EXPECT_EQ(end["status"], 0);
    EXPECT_TRUE(end["error"].get<std::string>().starts_with("网络错误：")) << end;
}

TEST(StreamSse, BodyEndingInsideACharacterEndsWithOneReplacementCharacter) {
    // The declared length of 4 matches "ab" plus the first two bytes of a three-byte character. To
    // HTTP the body is therefore complete, and only the decoder is left with an unfinished
    // character.
    RawPeer peer("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 4\r\n"
                 "Connection: close\r\n\r\nab\xE4\xB8");
    AppState state;
    RecordingEvents events;
    auto result = start_stream(state, events, "t", peer.url("/v1/continue"),
                               {{"Authorization", "Bearer qm-x"}}, "{\"stream\":true}");
    ASSERT_TRUE(finishes(result));
    ASSERT_TRUE(result.get());
    // The two leftover bytes belong to one character and must give one replacement character, not
    // two.
    EXPECT_EQ(events.joined_chunks("t"), "ab" + std::string(text::kReplacementCharacter));

    // The request went out as a POST with the body and headers as given and nothing added.
    const std::string sent = peer.request();
    EXPECT_TRUE(sent.starts_with("POST /v1/continue HTTP/1.1\r\n")) << sent;
    // The leading line break ties the match to the start of a header line, and the trailing one to
    // its full value.
    EXPECT_NE(sent.find("\r\nAuthorization: Bearer qm-x\r\n"), std::string::npos) << sent;
    // libcurl adds a form content type to a POST by default, so its absence shows that this
    // default was suppressed.
    EXPECT_EQ(sent.find("Content-Type"), std::string::npos) << sent;
    EXPECT_TRUE(sent.ends_with("\r\n\r\n{\"stream\":true}")) << sent;
}

TEST(StreamCancel, StopsASilentStreamWithoutAnEnd) {
    AppState state;
    RecordingEvents events;
    auto result = start_stream(state, events, "c", service().url("/test/silent?frames=1"));
    // Waiting for the first chunk makes sure that the head has been read and the stream is now
    // idle inside its body.
    ASSERT_TRUE(events.wait_for_chunk("c"));
    ASSERT_TRUE(state.streams.contains("c"));

    ASSERT_TRUE(stream_cancel({"c"}, state));
    ASSERT_TRUE(finishes(result)) << "the cancelled stream kept waiting on the network";
    const StreamResult outcome = result.get();
    // A cancelled call answers with an error, whereas a stream that fails on the network succeeds
    // and reports the failure in its end event.
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with("流任务失败：")) << outcome.error();
    EXPECT_EQ(events.count("sse-end", "c"), 0u);
    // The chunk delivered before the cancel stays, and none follows it.
    EXPECT_EQ(events.count("sse-chunk", "c"), 1u);
    EXPECT_FALSE(state.streams.contains("c"));
    // Polled because the service notices the closed connection only some time after the call has
    // returned here. The count covers the whole service, so streams left open by another test
    // would keep it above zero.
    EXPECT_TRUE(poll_until([] { return service().stats()["open_streams"] == 0; }))
        << "the connection was not released";
}

TEST(StreamCancel, StopsAStreamStillWaitingForItsHead) {
    AppState state;
    RecordingEvents events;
    auto result = start_stream(state, events, "h", service().url("/test/slow-head?ms=600000"));
    // There is no chunk to wait for before the head, so the test watches for the registration
    // instead.
    ASSERT_TRUE(poll_until([&] { return state.streams.contains("h"); }));
    ASSERT_TRUE(stream_cancel({"h"}, state));
    ASSERT_TRUE(finishes(result));
    const StreamResult outcome = result.get();
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with("流任务失败：")) << outcome.error();
    // Nothing was received, so neither a chunk nor an end may appear.
    EXPECT_TRUE(events.events().empty());
}

TEST(StreamCancel, AfterTheEndChangesNothing) {
    AppState state;
    RecordingEvents events;
    auto result = start_stream(state, events, "f", service().url("/test/silent?frames=1&ms=1"));
    ASSERT_TRUE(finishes(result));
    ASSERT_TRUE(result.get());
    // Cancelling an id that is no longer registered counts as success, so a caller need not know
    // whether the stream has just ended.
    EXPECT_TRUE(stream_cancel({"f"}, state));
    EXPECT_EQ(events.count("sse-end", "f"), 1u);
}

TEST(StreamSse, ConcurrentStreamsEachGetOnlyTheirOwnEvents) {
    const std::string big = "/test/big?kb=512";
    // Short pauses suffice here, as the test compares only the joined text and not the number of
    // pieces.
    const std::string split = "/test/split-utf8?pause_ms=5";
    AppState state;
    RecordingEvents events;
    auto a = start_stream(state, events, "a", service().url(big));
    auto b = start_stream(state, events, "b", service().url(split));
    ASSERT_TRUE(finishes(a));
    ASSERT_TRUE(finishes(b));
    ASSERT_TRUE(a.get());
    ASSERT_TRUE(b.get());
    EXPECT_EQ(events.joined_chunks("a"), whole_body(big));
    EXPECT_EQ(events.joined_chunks("b"), whole_body(split));
    EXPECT_EQ(events.count("sse-end", "a"), 1u);
    EXPECT_EQ(events.count("sse-end", "b"), 1u);
    // The events of both ids must add up to all the recorded ones, so none went out under a third
    // id.
    EXPECT_EQ(events.of("a").size() + events.of("b").size(), events.events().size());
}

std::string stream_id(int i) {
    std::string id = "m";
    id += std::to_string(i);
    return id;
}

TEST(StreamSse, OpenStreamsNeverHoldUpOtherCommands) {
    constexpr int kStreams = 24;
    AppState state;
    RecordingEvents events;
    // Declared after state and events, so on an early exit the streams are stopped and awaited
    // before the objects they borrow are destroyed.
    std::vector<RunningStream> streams;
    for (int i = 0; i < kStreams; ++i) {
        streams.push_back(
            start_stream(state, events, stream_id(i), service().url("/test/silent?frames=1")));
    }
    // Once each stream has delivered a chunk, all 24 are open at the same time. Only then does the
    // request below show that they do not hold up other work.
    for (int i = 0; i < kStreams; ++i) {
        ASSERT_TRUE(events.wait_for_chunk(stream_id(i)));
    }
    EXPECT_EQ(state.streams.size(), static_cast<std::size_t>(kStreams));
    auto answer = http_request({"GET", service().url("/test/echo"), {}, std::nullopt, std::nullopt},
                               no_system_proxy());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);

    for (int i = 0; i < kStreams; ++i) {
        ASSERT_TRUE(stream_cancel({stream_id(i)}, state));
    }
    // The cancels above were all sent first, so here the streams wind down together, and each must
    // return an error.
    for (auto& stream : streams) {
        ASSERT_TRUE(finishes(stream));
        EXPECT_FALSE(stream.get());
    }
    EXPECT_EQ(state.streams.size(), 0u);
}

// Two streams share an id, and the earlier one ends while the later one is still running. Its
// cleanup must remove only its own registration, or the later stream could no longer be cancelled.
TEST(StreamSse, AReusedIdStaysCancellableAfterTheEarlierStreamEnds) {
    AppState state;
    RecordingEvents first_events;
    RecordingEvents second_events;
    auto first =
        start_stream(state, first_events, "dup", service().url("/test/silent?frames=1&ms=300"));
    ASSERT_TRUE(first_events.wait_for_chunk("dup"));
    // Ends by itself after a while, so that even a lost registration cannot hold the test.
    auto second =
        start_stream(state, second_events, "dup", service().url("/test/silent?frames=1&ms=15000"));
    // Both streams are now registered under the same id, the first with 300 ms to run and the
    // second with 15 s.
    ASSERT_TRUE(second_events.wait_for_chunk("dup"));

    ASSERT_TRUE(finishes(first));
    ASSERT_TRUE(first.get()) << "the earlier stream is not stopped by the later one";
    EXPECT_EQ(first_events.count("sse-end", "dup"), 1u);

    ASSERT_TRUE(state.streams.contains("dup")) << "the earlier stream removed the later one";
    ASSERT_TRUE(stream_cancel({"dup"}, state));
    // The wait allows 20 s and the stream would end by itself after 15 s, so this line alone does
    // not prove the cancel; the error result and the missing end event below do.
    ASSERT_TRUE(finishes(second));
    EXPECT_FALSE(second.get());
    EXPECT_EQ(second_events.count("sse-end", "dup"), 0u);
}

// Through the command table, as the shell calls it.
class DispatchedStream : public ::testing::Test {
protected:
    // Stands in for the dialogs without opening a window: both calls answer with no value.
    struct NullDialogs final : Dialogs {
        std::optional<std::string> pick_folder(const std::string&) override { return {}; }
        std::optional<std::string> save_file(const SaveDialogSpec&) override { return {}; }
    };
    struct NullOpener final : Opener {
        std::expected<void, std::string> open(const std::string&) override { return {}; }
    };

    // The commands read the process's proxy settings; none may send loopback elsewhere.
    ClearedProxyVariables cleared_;

    CommandResult call(std::string_view name, const json& args) {
        // The lookup result is dereferenced unchecked, so the name must be one that the command
        // table holds.
        return run_command(*find_command(name), args, ctx);
    }

    AppState state;
    RecordingEvents events;
    NullDialogs dialogs;
    NullOpener opener;
    AppPaths paths;
    // Must stay the last member: it is built from the ones above, and members are initialised in
    // the order of their declaration.
    CommandContext ctx{state, events, dialogs, opener, paths};
};

TEST_F(DispatchedStream, StreamAndCancelAnswerAsTheBridgeExpects) {
    // The streaming command blocks its thread until the stream is over, so it runs apart while the
    // test sends the cancel through the same context.
    Running<CommandResult> done(state, std::async(std::launch::async, [&] {
                                    return call("stream_sse",
                                                {{"id", "x"},
                                                 {"url", service().url("/test/silent?frames=1")},
                                                 {"headers", json::object()},
                                                 {"body", ""},
                                                 {"proxy", nullptr}});
                                }));
    ASSERT_TRUE(events.wait_for_chunk("x"));
    const CommandResult cancelled = call("stream_cancel", {{"id", "x"}});
    ASSERT_TRUE(cancelled);
    // A command without a result answers with JSON null, not with an empty object.
    EXPECT_TRUE(cancelled->is_null());
    ASSERT_TRUE(done.finishes());
    const CommandResult streamed = done.get();
    ASSERT_FALSE(streamed);
    EXPECT_TRUE(streamed.error().starts_with("流任务失败：")) << streamed.error();

    const CommandResult answer =
        call("http_request", {{"method", "get"},
                              {"url", service().url("/test/status?code=404")},
                              {"headers", json::object()},
                              {"body", nullptr},
                              {"proxy", nullptr}});
    ASSERT_TRUE(answer) << answer.error();
    // Finding the text at position 0 makes this a prefix check, which also fixes the order of the
    // keys: status first, then body.
    EXPECT_EQ(answer->dump().rfind("{\"status\":404,\"body\":", 0), 0u) << answer->dump();
}

} // namespace
} // namespace quillmere
