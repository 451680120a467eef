/*
 * Drives the routes under /test/ that the service offers when started with --test-routes, and
 * checks what a client sees of slow, cut, silent, redirected and oddly encoded answers. The tests
 * built on TestRoutes use one service process per suite, while the stop test starts its own
 * because it ends it. Most requests go through the httplib client. Raw sockets take over where a
 * test must see the chunk borders or decide itself when the connection closes.
 */
#include <gtest/gtest.h>

#include <string>

#include "service_process.h"

namespace quillmere::service::testing {
namespace {

// Holds one service for a whole suite. LongError and Redirect derive from it and are suites of
// their own, so each starts and stops a service in turn through the same static pointer.
class TestRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // release() hands the process to a plain static pointer, so TearDownTestSuite has to
        // delete it; otherwise the service would keep running.
        service_ = ServiceProcess::start({"--test-routes"}, error).release();
        ASSERT_NE(service_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    // Ends a test at once when the service did not start, before anything uses the null pointer.
    void SetUp() override { ASSERT_NE(service_, nullptr); }

    static std::size_t open_streams() {
        const auto stats = service_->client().Get("/test/stats");
        // 999 stands for no answer. No check waits for that number, so poll_until goes on asking.
        return stats ? Json::parse(stats->body)["open_streams"].get<std::size_t>() : 999;
    }

    static ServiceProcess* service_;
};
ServiceProcess* TestRoutes::service_ = nullptr;

std::size_t chars(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) {
        // Counts the bytes that begin a UTF-8 character. Continuation bytes have the form 10xxxxxx
        // and are passed over, so 服 with its three bytes counts as one.
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return n;
}

// The chunks of a chunked HTTP/1.1 response, in order; nothing when the body is not complete.
std::optional<std::vector<std::string>> chunks_of(const std::string& response) {
    std::size_t pos = response.find("\r\n\r\n");
    if (pos == std::string::npos) {
        return std::nullopt;
    }
    // Steps over the blank line that ends the head, to the first chunk's size line.
    pos += 4;
    std::vector<std::string> chunks;
    for (;;) {
        const std::size_t line_end = response.find("\r\n", pos);
        if (line_end == std::string::npos) {
            return std::nullopt;
        }
        // The size is in hex, so 1a means 26 bytes.
        const std::size_t size = std::stoul(response.substr(pos, line_end - pos), nullptr, 16);
        // The chunk of size zero marks a complete body, so the chunks returned are never empty.
        if (size == 0) {
            return chunks;
        }
        // The data and the CR LF after it must both have arrived; otherwise the body was cut
        // inside this chunk.
        if (line_end + 2 + size + 2 > response.size()) {
            return std::nullopt;
        }
        chunks.push_back(response.substr(line_end + 2, size));
        // For "3\r\nabc\r\n" read from 0, line_end is 1 and the data starts at 3, so the next size
        // line is at 1 + 2 + 3 + 2 = 8.
        pos = line_end + 2 + size + 2;
    }
}

TEST_F(TestRoutes, SlowHeadHoldsTheHeadBack) {
    httplib::Client client = service_->client();
    // 200 ms against a head held back for ten minutes. The error must be Read and not a connection
    // error, which shows that the request got through and just the answer is late.
    client.set_read_timeout(std::chrono::milliseconds(200));
    const auto slow = client.Get("/test/slow-head?ms=600000");
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error(), httplib::Error::Read);
    // The service must still answer after a client has given up on a slow request.
    const auto quick = service_->client().Get("/test/slow-head?ms=0");
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->body, "slow head done");
}

TEST_F(TestRoutes, DropCutsTheBodyAfterItsFrames) {
    for (const char* path : {"/test/drop?frames=3", "/test/drop-length"}) {
        std::string received;
        // The receiver keeps what came before the cut. The result itself is empty, because a
        // broken body counts as a failed request.
        const auto res = service_->client().Get(path, [&](const char* data, std::size_t n) {
            received.append(data, n);
            return true;
        });
        EXPECT_FALSE(res) << path << " ended like a complete body";
        if (std::string(path) == "/test/drop-length") {
            EXPECT_EQ(received.size(), 100u);
        } else {
            // Each frame carries one character, so three frames give three. The closing [DONE]
            // must be missing, or the cut would look like a normal end.
            const StreamResult events = read_events(200, received);
            EXPECT_EQ(events.text, "甲乙丙");
            EXPECT_FALSE(events.done);
        }
    }
}

TEST_F(TestRoutes, CharsetBodiesAreInTheNamedCharset) {
    const auto gbk = service_->client().Get("/test/charset?cs=gbk");
    ASSERT_TRUE(gbk);
    EXPECT_EQ(gbk->get_header_value("Content-Type"), "text/plain; charset=GBK");
    // GBK takes two bytes for a Chinese character, so these 8 bytes are four characters; the same
    // text in UTF-8 would take 12.
    EXPECT_EQ(gbk->body, "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4");
    const auto latin = service_->client().Get("/test/charset?cs=latin1");
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->get_header_value("Content-Type"), "text/plain; charset=ISO-8859-1");
    EXPECT_EQ(latin->body, "caf\xE9 na\xEFve");
}

TEST_F(TestRoutes, SplitUtf8CutsEveryMultiByteCharacterAcrossWrites) {
    // Uses a raw socket because the httplib client joins the chunks and hides where they were cut.
    // "Connection: close" makes the service close when done, which ends the read below, whose
    // condition never holds.
    const int fd =
        open_raw(service_->port(), "GET /test/split-utf8?pause_ms=0 HTTP/1.1\r\nHost: x\r\n"
                                   "Connection: close\r\n\r\n");
    ASSERT_GE(fd, 0);
    const std::string response = read_raw_until(fd, [](const std::string&) { return false; });
    close_raw(fd);
    const auto chunks = chunks_of(response);
    ASSERT_TRUE(chunks) << response;
    std::string body;
    for (const std::string& chunk : *chunks) {
        body += chunk;
    }
    // Joined again, the pieces must give whole characters, so the cuts lose no bytes.
    const StreamResult events = read_events(200, body);
    EXPECT_EQ(events.text, "甲乙🙂");
    EXPECT_TRUE(events.done);
    // The body holds three multi-byte characters, 甲, 乙 and 🙂: each one is split once.
    ASSERT_EQ(chunks->size(), 4u);
    // Three cuts make four chunks, and each one after the first must begin with a continuation
    // byte.
    for (std::size_t i = 0; i + 1 < chunks->size(); ++i) {
        const unsigned char next = static_cast<unsigned char>((*chunks)[i + 1][0]);
        EXPECT_EQ(next & 0xC0, 0x80) << "chunk " << i + 1 << " does not start mid-character";
    }
}

struct ErrorCase {
    const char* name;
    const char* query;
    int status;
    // Counted in characters and not in bytes: the error text mixes three-byte characters with
    // digits.
    std::size_t chars;
};

class LongError : public TestRoutes, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(LongError, HasExactlyTheAskedCharacters) {
    const auto res =
        service_->client().Post(std::string("/test/error") + GetParam().query, "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, GetParam().status);
    EXPECT_EQ(chars(res->body), GetParam().chars);
    const std::string pattern = "服务端长错误0123456789";
    // Compares no more than the body holds, so the empty case passes. The pattern is 16 characters
    // but 28 bytes, and the comparison goes by bytes.
    const std::size_t n = std::min(res->body.size(), pattern.size());
    EXPECT_EQ(res->body.substr(0, n), pattern.substr(0, n));
}

INSTANTIATE_TEST_SUITE_P(TestRoutes, LongError,
                         ::testing::Values(ErrorCase{"Default", "", 500, 1000},
                                           ErrorCase{"Exactly400", "?len=400&status=502", 502, 400},
                                           ErrorCase{"Empty", "?len=0&status=400", 400, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestRoutes, StatusAnswersTheJsonErrorBody) {
    // The message is sent percent-encoded as UTF-8, three bytes for each of its three characters,
    // and must come back decoded.
    const auto res = service_->client().Post(
        "/test/status?code=429&retry_after=12&message=%E5%A4%AA%E5%BF%AB%E4%BA%86", "",
        "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 429);
    EXPECT_EQ(res->get_header_value("Retry-After"), "12");
    const Json error = Json::parse(res->body)["error"];
    EXPECT_EQ(error["message"], "太快了");
    // In the JSON body the delay is a number, while the header above carries it as text.
    EXPECT_EQ(error["retry_after"], 12);
    const auto plain = service_->client().Get("/test/status?code=401");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 401);
    // Without a delay in the query the field is left out, not sent as null or 0.
    EXPECT_FALSE(Json::parse(plain->body)["error"].contains("retry_after"));
}

TEST_F(TestRoutes, SilentStreamEndsWhenItsClientLeaves) {
    // The count covers the whole service, so streams left by earlier tests must be gone before a 1
    // can mean this one.
    ASSERT_TRUE(poll_until([] { return open_streams() == 0; }));
    const int fd = open_raw(service_->port(), "POST /test/silent?frames=1 HTTP/1.1\r\nHost: x\r\n"
                                              "Content-Length: 0\r\n\r\n");
    ASSERT_GE(fd, 0);
    const std::string head = read_raw_until(
        fd, [](const std::string& got) { return got.find("\n\n\r\n") != std::string::npos; });
    EXPECT_NE(head.find("200 OK"), std::string::npos);
    EXPECT_NE(head.find("甲"), std::string::npos);
    EXPECT_TRUE(poll_until([] { return open_streams() == 1; }));
    // The service is sending nothing at this point, so it has to notice the closed connection by
    // itself.
    close_raw(fd);
    EXPECT_TRUE(poll_until([] { return open_streams() == 0; }))
        << "a silent stream outlived its client";
}

TEST_F(TestRoutes, SilentStreamWithATimeEndsNormally) {
    std::string received;
    const auto res =
        service_->client().Get("/test/silent?frames=2&ms=20", [&](const char* data, std::size_t n) {
            received.append(data, n);
            return true;
        });
    // A result here means that the body ended properly, unlike in the drop test.
    ASSERT_TRUE(res);
    EXPECT_EQ(read_events(200, received).text, "甲乙");
}

struct RedirectCase {
    const char* name;
    const char* query;
    int status;
    const char* location;
};

class Redirect : public TestRoutes, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(Redirect, AnswersTheLocationOrRefuses) {
    // The client does not follow redirects unless told to, so the test sees the redirect itself.
    const auto res = service_->client().Get(std::string("/test/redirect") + GetParam().query);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, GetParam().status);
    // A missing header reads as an empty string, so the refused cases also check that no Location
    // is sent.
    EXPECT_EQ(res->get_header_value("Location"), GetParam().location);
}

// A target with two leading slashes looks like a path but names another host, so it is refused.
// Status 304 is in the 3xx range yet redirects nowhere.
INSTANTIATE_TEST_SUITE_P(
    TestRoutes, Redirect,
    ::testing::Values(RedirectCase{"Default", "", 302, "/v1/models"},
                      RedirectCase{"Permanent", "?to=/test/echo&status=308", 308, "/test/echo"},
                      RedirectCase{"OtherHost", "?to=//example.org/x", 400, ""},
                      RedirectCase{"NotARedirectStatus", "?status=304", 400, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestRoutes, FollowedRedirectReachesItsTarget) {
    httplib::Client client = service_->client();
    // The default target is the model list. The request carries no key, so that list has to answer
    // without one.
    client.set_follow_location(true);
    const auto res = client.Get("/test/redirect");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(Json::parse(res->body)["data"][0]["id"], "local-dev-test-ngram");
}

TEST_F(TestRoutes, BigSendsWholeFramesOfTheDocumentedSize) {
    const auto res = service_->client().Get("/test/big?kb=64");
    ASSERT_TRUE(res);
    // Rounds up to whole frames of 181 bytes: 65536 bytes need 363 frames, or 65703 bytes. The 14
    // bytes added below are the closing "data: [DONE]" with its blank line.
    const std::size_t frames = (64 * 1024 + 180) / 181;
    EXPECT_EQ(res->body.size(), frames * 181 + 14);
    const StreamResult events = read_events(200, res->body);
    EXPECT_EQ(events.frames.size(), frames);
    EXPECT_TRUE(events.done);
}

TEST_F(TestRoutes, EchoReturnsMethodHeadersAndBody) {
    httplib::Client client = service_->client();
    const auto res = client.Patch("/test/echo?a=1", {{"X-Probe", "探针"}}, "体", "text/plain");
    ASSERT_TRUE(res);
    const Json echo = Json::parse(res->body);
    EXPECT_EQ(echo["method"], "PATCH");
    EXPECT_EQ(echo["query"], "a=1");
    EXPECT_EQ(echo["headers"]["X-Probe"], "探针");
    EXPECT_EQ(echo["body"], "体");
    // The httplib server adds this entry to a request's headers itself; the client did not send
    // it, so the echo must leave it out.
    EXPECT_FALSE(echo["headers"].contains("REMOTE_ADDR"));
}

// Starts a service of its own, since terminate ends the process and the shared one would be lost
// to other tests.
TEST(TestRoutesStop, TheServiceStopsPromptlyWithAStreamStillOpen) {
    std::string error;
    auto service = ServiceProcess::start({"--test-routes"}, error);
    ASSERT_TRUE(service) << error;
    const int fd = open_raw(service->port(), "GET /test/silent HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_GE(fd, 0);
    // Waits for the head, so that the stream is really open when the stop begins.
    read_raw_until(
        fd, [](const std::string& got) { return got.find("\r\n\r\n") != std::string::npos; });
    // The socket is closed after this call on purpose: closing it earlier would end the stream,
    // and the stop would have nothing to wait for.
    const auto code = service->terminate(std::chrono::seconds(10));
    close_raw(fd);
    ASSERT_TRUE(code) << "the service hung on an open silent stream";
    // 0 means the service ended by itself; on POSIX a death by SIGTERM would give 143.
    EXPECT_EQ(*code, 0);
}

} // namespace
} // namespace quillmere::service::testing
