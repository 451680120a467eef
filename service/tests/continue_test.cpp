/*
 * Checks the streaming endpoint /v1/continue from the outside: the shape of its frames, the text
 * they add up to, the refusals, and the charge for a run. Most tests send a skeleton through
 * run_continue and read the collected frames, where the closing one carries the finish reason,
 * usage and cost. They share one service per test suite, while the prompt limit and disconnect
 * tests start their own with other flags. Several comparisons rest on the output being the same
 * for the same request, which has a test of its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "quillmere/deployment.h"
#include "service_process.h"

namespace quillmere::service::testing {
namespace {

const std::string key = std::string(deployment::key_prefix) + "stream";

const std::string p1 = "\u3000\u3000雨下了一整夜，他坐在窗前，看着街上的灯一盏一盏熄灭。\n"
                       "\u3000\u3000她推门进来，把伞靠在墙角，说：“明天还要早起。”\n"
                       "\u3000\u3000他没有回头，只是把桌上的信又折了一遍，放进抽屉里。";
const std::string p2 = "\u3000\u3000天亮的时候，雨停了。他收拾好行李，走到门口又回头看了一眼。\n"
                       "\u3000\u3000街角的面包店已经开门，空气里都是麦香，他买了两个面包。";

// A skeleton with every kind of line the client may send: a label, a title, indented anchors,
// slots with and without indentation and with text inside, blank lines and CR LF line ends.
const std::string mixed_skeleton = "骨架：\r\n# 第三章 晴\r\n\r\n\u3000\u3000他推开门，风很冷。\r\n"
                                   "\u3000\u3000【】\r\n【】\r\n    【旁白】\r\n\r\n"
                                   "\u3000\u3000她站在窗前，没有说话。\r\n\u3000\u3000【】";

// Builds a title and then as many lines as asked for, of which every fourth, starting with the
// first, is an anchor. The argument thus counts anchors too: 40 gives 10 anchors and 30 slots.
std::string long_skeleton(int slots) {
    std::string skel = "# 第九章";
    for (int i = 0; i < slots; ++i) {
        skel += (i % 4 == 0) ? "\n\u3000\u3000他又想起那封信。" : "\n\u3000\u3000【】";
    }
    return skel;
}

// Takes the body by value and returns the changed copy, so a case in the parameter list can bend
// one field of a valid request in a single expression.
Json with(Json body, const char* name, Json value) {
    body[name] = std::move(value);
    return body;
}

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. A Chinese
// character of three bytes followed by the letter a is four bytes, of which two are counted.
std::size_t chars(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return n;
}

// One service serves the whole suite. ContinueRefuses derives from this class but is a suite of
// its own to gtest, so it starts and deletes a separate service through the same static pointer.
class Continue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        service_ = ServiceProcess::start({"--key", key}, error).release();
        ASSERT_NE(service_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    // Checked again for each test, because a fatal failure here keeps the body from using a null
    // pointer.
    void SetUp() override { ASSERT_NE(service_, nullptr); }

    static ServiceProcess* service_;
};
ServiceProcess* Continue::service_ = nullptr;

TEST_F(Continue, StreamsSmallDeltasThenOneClosingFrameAndDone) {
    const StreamResult stream = run_continue(*service_, key, continue_body(p1, p2, mixed_skeleton));
    ASSERT_EQ(stream.status, 200);
    ASSERT_TRUE(stream.done);
    // The least that shows streaming: two deltas and the closing frame.
    ASSERT_GE(stream.frames.size(), 3u);
    // The data list also holds the [DONE] marker, which is no JSON and so has no frame.
    EXPECT_EQ(stream.data.size(), stream.frames.size() + 1) << "every event but [DONE] is a frame";
    // Stops before the last frame, which has other rules: the deltas carry text and a null finish
    // reason, and leave the usage to the closing frame.
    for (std::size_t i = 0; i + 1 < stream.frames.size(); ++i) {
        const Json& frame = stream.frames[i];
        EXPECT_EQ(frame["model"], "local-dev-test-ngram");
        const std::string content = frame["choices"][0]["delta"]["content"];
        EXPECT_FALSE(content.empty()) << "frame " << i;
        EXPECT_LE(chars(content), 4u) << "frame " << i << " is no small delta";
        EXPECT_TRUE(frame["choices"][0]["finish_reason"].is_null());
        EXPECT_FALSE(frame.contains("usage"));
    }
    const Json& last = stream.frames.back();
    EXPECT_EQ(last["choices"][0]["finish_reason"], "stop");
    EXPECT_EQ(last["finish"], "stop");
    EXPECT_EQ(last["truncated"], false);
    // A note belongs to unusual endings, such as a skeleton without slots or a spent budget, so a
    // normal run must not have one.
    EXPECT_FALSE(last.contains("note"));
    EXPECT_EQ(last["usage"]["total_tokens"].get<int>(),
              last["usage"]["prompt_tokens"].get<int>() +
                  last["usage"]["completion_tokens"].get<int>());
    EXPECT_TRUE(last["cost_usd"].is_number());
}

TEST_F(Continue, CopiesAnchorsAndTitleAndWritesExactlyOneLinePerSlot) {
    const StreamResult stream = run_continue(*service_, key, continue_body(p1, p2, mixed_skeleton));
    ASSERT_TRUE(stream.done);
    const std::vector<std::string> out = split_lines(stream.text);
    // The output as expected line by line, where an empty string stands for a written slot. The
    // skeleton has ten lines; its label and two blank lines are dropped, which leaves these seven.
    const std::vector<std::string> expected_fixed = {"# 第三章 晴",
                                                     "\u3000\u3000他推开门，风很冷。",
                                                     "",
                                                     "",
                                                     "",
                                                     "\u3000\u3000她站在窗前，没有说话。",
                                                     ""};
    // The indentation each written line must start with, by the same index. The slot at index 3
    // has none in the skeleton and gets two full-width spaces, while the one at index 4 keeps its
    // four ordinary spaces.
    const std::vector<std::string> slot_indent = {"",     "", "\u3000\u3000", "\u3000\u3000",
                                                  "    ", "", "\u3000\u3000"};
    ASSERT_EQ(out.size(), expected_fixed.size()) << stream.text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!expected_fixed[i].empty()) {
            EXPECT_EQ(out[i], expected_fixed[i]) << "line " << i;
            continue;
        }
        ASSERT_TRUE(out[i].starts_with(slot_indent[i])) << "line " << i << ": " << out[i];
        const std::string written = out[i].substr(slot_indent[i].size());
        EXPECT_FALSE(written.empty()) << "line " << i;
        // The written line replaces the whole slot, so neither the brackets nor the text inside
        // them may come through.
        EXPECT_EQ(written.find("\u3010"), std::string::npos) << "line " << i;
        EXPECT_EQ(written.find('\r'), std::string::npos) << "line " << i;
    }
}

// Nothing random or left over from an earlier run may enter the output. The disconnect test relies
// on this when it compares a broken-off run with a full one.
TEST_F(Continue, TwoIdenticalRequestsGiveIdenticalOutput) {
    const Json body = continue_body(p1, p2, long_skeleton(40));
    const StreamResult first = run_continue(*service_, key, body);
    const StreamResult second = run_continue(*service_, key, body);
    ASSERT_TRUE(first.done && second.done);
    EXPECT_EQ(first.text, second.text);
    EXPECT_EQ(first.frames.size(), second.frames.size());
    EXPECT_EQ(first.frames.back()["usage"], second.frames.back()["usage"]);
}

// The skeleton has no label or blank lines that would be dropped, so the streamed text must equal
// it byte for byte. The run still ends normally, and the note tells the client why nothing was
// written.
TEST_F(Continue, ASkeletonWithoutSlotsComesBackAsItIsWithANote) {
    const std::string skel = "\u3000\u3000他推开门。\n\u3000\u3000她站在窗前。";
    const StreamResult stream = run_continue(*service_, key, continue_body(p1, p2, skel));
    ASSERT_TRUE(stream.done);
    EXPECT_EQ(stream.text, skel);
    EXPECT_EQ(stream.frames.back()["finish"], "stop");
    EXPECT_FALSE(stream.frames.back().value("note", "").empty());
}

// 600 lines, 450 of them slots, ask for more than the budget of 8192 tokens. Running out is not an
// error: the status stays 200 and the stream closes as usual, with length as its reason.
TEST_F(Continue, EndsWithLengthWhenTheOutputBudgetRunsOut) {
    const StreamResult stream =
        run_continue(*service_, key, continue_body(p1, p2, long_skeleton(600)));
    ASSERT_EQ(stream.status, 200);
    ASSERT_TRUE(stream.done);
    const Json& last = stream.frames.back();
    EXPECT_EQ(last["finish"], "length");
    EXPECT_EQ(last["choices"][0]["finish_reason"], "length");
    EXPECT_EQ(last["truncated"], true);
    EXPECT_EQ(last["usage"]["completion_tokens"], 8192);
    EXPECT_NE(last.value("note", "").find("8192"), std::string::npos);
    // Counts the received text once more, so the cut must fall exactly on the last token of the
    // budget and no text may be lost on the way.
    const auto counted = service_->client().Post(
        "/v1/tokenize", Json{{"texts", {stream.text}}}.dump(), "application/json");
    ASSERT_TRUE(counted);
    EXPECT_EQ(Json::parse(counted->body)["counts"][0], 8192);
}

struct Refusal {
    const char* name;
    Json body;
    const char* code;
};

class ContinueRefuses : public Continue, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ContinueRefuses, With400AndTheErrorBody) {
    httplib::Client client = service_->client();
    const auto res =
        client.Post("/v1/continue", bearer(key), GetParam().body.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    // A find result of 0 means the header starts with the type, which leaves room for a charset
    // after it. The refusal must be plain JSON and not an event stream.
    EXPECT_EQ(res->get_header_value("Content-Type").find("application/json"), 0u);
    const Json error = Json::parse(res->body)["error"];
    EXPECT_EQ(error["code"], GetParam().code);
    EXPECT_FALSE(error["message"].get<std::string>().empty());
}

// The stream field must be the boolean true: a missing field, false and the text "true" are all
// refused. The last skeleton has a blank line, a label and a full-width space, so no line of it
// counts and it gets a code of its own.
INSTANTIATE_TEST_SUITE_P(
    Continue, ContinueRefuses,
    ::testing::Values(
        Refusal{"StreamMissing", {{"p1", "a"}, {"p2", "b"}, {"skel", "c\n【】"}}, "bad_request"},
        Refusal{"StreamFalse", with(continue_body("a", "b", "c\n【】"), "stream", false),
                "bad_request"},
        Refusal{"StreamAsText", with(continue_body("a", "b", "c\n【】"), "stream", "true"),
                "bad_request"},
        Refusal{"TextOfTheWrongType", with(continue_body("a", "b", "c"), "p2", 7), "bad_request"},
        Refusal{"NotAnObject", Json::array({"a"}), "bad_request"},
        Refusal{"BlankSkeleton", continue_body("a", "b", " \n骨架：\n\u3000"), "empty_skeleton"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContinueLimit, RefusesAPromptOverTheLimitNamingBothCounts) {
    std::string error;
    const auto service = ServiceProcess::start({"--key", key, "--prompt-limit", "120"}, error);
    ASSERT_TRUE(service) << error;
    httplib::Client client = service->client();
    const Json small = continue_body("甲", "乙", "丙\n【】");
    const Json large = continue_body(p1, p2, mixed_skeleton);
    const auto parts =
        Json::parse(client.Post("/v1/tokenize", large.dump(), "application/json")->body);
    // Guards the test's own input: if the large prompt fitted into 120 tokens, the refusal below
    // would prove nothing.
    ASSERT_GT(parts["prompt_tokens"].get<int>(), 120);
    EXPECT_EQ(parts["limit"], 120);

    const auto res = client.Post("/v1/continue", bearer(key), large.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    const Json err = Json::parse(res->body)["error"];
    EXPECT_EQ(err["code"], "prompt_too_long");
    EXPECT_EQ(err["extra"]["prompt_tokens"], parts["prompt_tokens"]);
    EXPECT_EQ(err["extra"]["limit"], 120);
    // dump() turns the number into its digits, which must appear in the message that people read
    // as well as in the extra fields.
    EXPECT_NE(err["message"].get<std::string>().find(parts["prompt_tokens"].dump()),
              std::string::npos);
    EXPECT_TRUE(run_continue(*service, key, small).done) << "a prompt within the limit runs";
}

// The pace of 5 ms stretches the stream, so the client can leave while the service is still
// sending. Without it the whole chapter might be out before the connection closes.
TEST(ContinueDisconnect, ALeavingClientIsChargedForWhatWasSent) {
    std::string error;
    const auto service =
        ServiceProcess::start({"--key", key, "--pace-ms", "5", "--test-routes"}, error);
    ASSERT_TRUE(service) << error;
    const Json body = continue_body(p1, p2, long_skeleton(40));
    // The complete run gives the token count that the abandoned one must stay below.
    const StreamResult full = run_continue(*service, key, body);
    ASSERT_TRUE(full.done);
    const int full_tokens = full.frames.back()["usage"]["completion_tokens"];

    httplib::Client client = service->client();
    httplib::Request req = continue_request(key, body);
    std::string received;
    // Returning false makes httplib cancel the transfer, here once 600 bytes have arrived. The
    // count includes the event framing and not just the text.
    req.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
        received.append(data, n);
        return received.size() < 600; // leave after a few frames
    };
    const auto res = client.send(req);
    // A cancelled transfer leaves no response, so an empty result is the expected outcome.
    EXPECT_FALSE(res);
    ASSERT_GE(received.size(), 600u);

    Json newest;
    ASSERT_TRUE(poll_until([&] {
        const auto history = client.Get("/v1/requests?limit=1", bearer(key));
        if (!history) {
            return false;
        }
        const Json list = Json::parse(history->body)["requests"];
        // The service may record the abandoned run some time after the client has left. Until then
        // the newest entry is the full run with finish stop, so polling goes on past it.
        if (list.empty() || list[0]["finish"] == "stop") {
            return false;
        }
        newest = list[0];
        return true;
    })) << "the abandoned run was never charged";
    EXPECT_EQ(newest["finish"], "client_abort");
    EXPECT_GT(newest["completion_tokens"].get<int>(), 0);
    EXPECT_LT(newest["completion_tokens"].get<int>(), full_tokens);
    // The stream must also be released and not only charged. The stats path is why this service is
    // started with --test-routes.
    EXPECT_TRUE(poll_until([&] {
        const auto stats = client.Get("/test/stats");
        return stats && Json::parse(stats->body)["open_streams"] == 0;
    }));
}

} // namespace
} // namespace quillmere::service::testing
