/*
 * Drives the service over HTTP and checks the account, tokenizer, history and usage endpoints,
 * together with the error bodies they answer with. Tests built on the Api fixture share one
 * service per test suite through a static pointer, so what one test spends or records stays
 * visible to the tests after it. For that reason the history test has key_b to itself within its
 * suite. The rate limit and empty balance tests start a service of their own, because their flags
 * would make other tests fail.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "quillmere/deployment.h"
#include "service_process.h"

namespace quillmere::service::testing {
namespace {

// The test keys are built from the deployment's own prefix, so they follow along when that setting
// changes.
const std::string prefix(deployment::key_prefix);
const std::string key_a = prefix + "test-a";
const std::string key_b = prefix + "test-b";

const std::string p1 = "\u3000\u3000雨下了一整夜，他坐在窗前，看着街上的灯一盏一盏熄灭。\n"
                       "\u3000\u3000她推门进来，把伞靠在墙角，说：“明天还要早起。”";
const std::string p2 = "\u3000\u3000天亮的时候，雨停了。他收拾好行李，走到门口又回头看了一眼。";
// A title, one anchor and two slots. The history test appends a third slot to get a second,
// different prompt.
const std::string skel = "# 第三章\n\u3000\u3000他推开门。\n\u3000\u3000【】\n\u3000\u3000【】";

// Reports a failed start with EXPECT, because gtest's ASSERT macros return without a value and
// can't be used in a function that returns one. The caller may therefore get a null pointer and
// must check it before use.
std::unique_ptr<ServiceProcess> start_or_fail(const std::vector<std::string>& args) {
    std::string error;
    auto service = ServiceProcess::start(args, error);
    EXPECT_TRUE(service) << error;
    return service;
}

// Turns exceptions off for parsing: a request without a response gives a null value and an
// unreadable body gives a discarded one, so the failure shows up in the caller's expectations.
Json json_of(const httplib::Result& res) {
    return res ? Json::parse(res->body, nullptr, false) : Json();
}

// Base of the parameterised fixtures below as well. gtest treats those as suites of their own and
// runs the set-up and tear-down for them too, so they get a fresh service with full balances and
// an empty history.
class Api : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // key_a carries a label after the equals sign and key_b has none. The raw static pointer
        // takes over ownership through release(), and TearDownTestSuite must delete it.
        service_ =
            start_or_fail({"--key", key_a + "=测试甲", "--key", key_b, "--balance", "2"}).release();
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so a service that did not start is
    // not dereferenced there.
    void SetUp() override { ASSERT_NE(service_, nullptr); }

    static ServiceProcess* service_;
};
ServiceProcess* Api::service_ = nullptr;

TEST_F(Api, ModelsNeedNoKeyAndNameTheLocalModel) {
    const auto res = service_->client().Get("/v1/models");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const Json body = json_of(res);
    ASSERT_TRUE(body["data"].is_array());
    ASSERT_EQ(body["data"].size(), 1u);
    EXPECT_EQ(body["data"][0]["id"], "local-dev-test-ngram");
}

// Checks just the type of the balance: the amount for key_a depends on whether the streaming test,
// which also pays with this key, ran before.
TEST_F(Api, MeAnswersLabelAndBalance) {
    const Json me = json_of(service_->client().Get("/v1/me", bearer(key_a)));
    EXPECT_EQ(me["label"], "测试甲");
    EXPECT_TRUE(me["balance_usd"].is_number());
}

struct Endpoint {
    const char* name;
    const char* method;
    const char* path;
};

struct Credential {
    const char* name;
    std::string header; // empty: no Authorization header
    const char* code;
};

// Combines 4 endpoints with 5 credentials into 20 cases, so the endpoints must agree on both the
// status and the error code.
class Unauthorized : public Api,
                     public ::testing::WithParamInterface<std::tuple<Endpoint, Credential>> {};

TEST_P(Unauthorized, AnswersTheErrorBody) {
    const auto& [endpoint, credential] = GetParam();
    httplib::Headers headers;
    if (!credential.header.empty()) {
        headers.emplace("Authorization", credential.header);
    }
    httplib::Client client = service_->client();
    // The POST carries a complete, valid body, so the 401 can come from nothing but the
    // credential.
    const auto res = std::string(endpoint.method) == "GET"
                         ? client.Get(endpoint.path, headers)
                         : client.Post(endpoint.path, headers, continue_body(p1, p2, skel).dump(),
                                       "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    const Json body = json_of(res);
    EXPECT_EQ(body["error"]["code"], credential.code);
    EXPECT_FALSE(body["error"]["message"].get<std::string>().empty());
}

// A header that yields no bearer key counts as missing_key, even when a valid key follows another
// scheme. A bearer key the service does not know is invalid_key. TEST-A against the registered
// test-a shows that keys are compared with regard to case.
INSTANTIATE_TEST_SUITE_P(
    Api, Unauthorized,
    ::testing::Combine(
        ::testing::Values(Endpoint{"Me", "GET", "/v1/me"}, Endpoint{"Usage", "GET", "/v1/usage"},
                          Endpoint{"Requests", "GET", "/v1/requests?limit=1"},
                          Endpoint{"Continue", "POST", "/v1/continue"}),
        ::testing::Values(Credential{"NoHeader", "", "missing_key"},
                          Credential{"OtherScheme", "Basic " + key_a, "missing_key"},
                          Credential{"EmptyBearer", "Bearer ", "missing_key"},
                          Credential{"UnknownKey", "Bearer " + prefix + "nobody", "invalid_key"},
                          Credential{"KeyOfOtherCase", "Bearer " + prefix + "TEST-A",
                                     "invalid_key"})),
    [](const auto& info) {
        // gtest wants unique names made of letters and digits; joining the two parts gives for
        // example MeNoHeader.
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

// The counts come back in the order of the texts. The empty text keeps its place with 0, while a
// text of nothing but blanks and a newline still counts as 1.
TEST_F(Api, TokenizeCountsEachText) {
    const Json body = {{"texts", {"你好，world", "", "  \n  ", "abcdefgh1"}}};
    const auto res = service_->client().Post("/v1/tokenize", body.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(json_of(res)["counts"], Json({5, 0, 1, 3}));
}

// Ties three numbers together: the prompt count announced by the tokenizer, the usage in the
// closing frame of a real run, and a recount of the text that run streamed. A client can then rely
// on the tokenizer endpoint before it pays for a run.
TEST_F(Api, TokenizeAndTheStreamAgreeOnTheCounts) {
    const Json parts = json_of(service_->client().Post(
        "/v1/tokenize", Json{{"p1", p1}, {"p2", p2}, {"skel", skel}}.dump(), "application/json"));
    ASSERT_TRUE(parts["counts"].is_array());
    ASSERT_EQ(parts["counts"].size(), 3u);
    // The fixture passes no --prompt-limit, so this is the service's default.
    EXPECT_EQ(parts["limit"], 32000);
    const std::size_t sum = parts["counts"][0].get<std::size_t>() +
                            parts["counts"][1].get<std::size_t>() +
                            parts["counts"][2].get<std::size_t>();
    EXPECT_GT(parts["prompt_tokens"].get<std::size_t>(), sum) << "the prompt adds its layout";

    const StreamResult stream = run_continue(*service_, key_a, continue_body(p1, p2, skel));
    ASSERT_TRUE(stream.done);
    const Json usage = stream.frames.back()["usage"];
    EXPECT_EQ(usage["prompt_tokens"], parts["prompt_tokens"]);
    const Json counted = json_of(service_->client().Post(
        "/v1/tokenize", Json{{"texts", {stream.text}}}.dump(), "application/json"));
    EXPECT_EQ(usage["completion_tokens"], counted["counts"][0]);
}

// The body is a raw string and not a Json value, because one of the cases is not valid JSON at
// all.
struct BadBody {
    const char* name;
    std::string body;
};

class TokenizeRefuses : public Api, public ::testing::WithParamInterface<BadBody> {};

TEST_P(TokenizeRefuses, WithBadRequest) {
    const auto res = service_->client().Post("/v1/tokenize", GetParam().body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(json_of(res)["error"]["code"], "bad_request");
}

// The last case is a well-formed object that has neither the texts list nor the p1, p2 and skel
// parts.
INSTANTIATE_TEST_SUITE_P(Api, TokenizeRefuses,
                         ::testing::Values(BadBody{"NotJson", "{texts:"},
                                           BadBody{"NotAnObject", "[\"a\"]"},
                                           BadBody{"TextsNotAList", R"({"texts":"a"})"},
                                           BadBody{"TextsWithANumber", R"({"texts":["a",1]})"},
                                           BadBody{"PartOfTheWrongType", R"({"p1":"a","p2":2})"},
                                           BadBody{"NeitherForm", R"({"text":"a"})"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Needs a key without earlier runs: the history must hold exactly two entries and the usage
// exactly one day.
TEST_F(Api, EveryRunLowersTheBalanceAndLandsInTheHistoryNewestFirst) {
    httplib::Client client = service_->client();
    const double before = json_of(client.Get("/v1/me", bearer(key_b)))["balance_usd"];
    const StreamResult first = run_continue(*service_, key_b, continue_body(p1, p2, skel));
    // One slot more than the first run, so the two runs have different prompts and the order in
    // the history can be told apart.
    const StreamResult second =
        run_continue(*service_, key_b, continue_body(p1, p2, skel + "\n\u3000\u3000【】"));
    ASSERT_TRUE(first.done && second.done);
    const double cost1 = first.frames.back()["cost_usd"];
    const double cost2 = second.frames.back()["cost_usd"];
    EXPECT_GT(cost1, 0);
    const double after = json_of(client.Get("/v1/me", bearer(key_b)))["balance_usd"];
    // The balance is a floating point difference, so it is compared with a tolerance and not for
    // equality.
    EXPECT_NEAR(before - after, cost1 + cost2, 1e-9);

    const Json history = json_of(client.Get("/v1/requests?limit=5", bearer(key_b)));
    ASSERT_EQ(history["requests"].size(), 2u);
    const Json newest = history["requests"][0];
    EXPECT_EQ(newest["cost_usd"], cost2);
    EXPECT_EQ(newest["prompt_tokens"], second.frames.back()["usage"]["prompt_tokens"]);
    EXPECT_EQ(newest["completion_tokens"], second.frames.back()["usage"]["completion_tokens"]);
    EXPECT_EQ(newest["finish"], "stop");
    // regex_match must cover the whole string, so exactly three digits of milliseconds and the
    // closing Z are required, as in 2026-03-01T08:05:09.120Z.
    const std::regex rfc3339(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
    EXPECT_TRUE(std::regex_match(newest["ts"].get<std::string>(), rfc3339)) << newest["ts"];
    EXPECT_EQ(history["requests"][1]["cost_usd"], cost1);

    // A limit below the number of runs must keep the newest entry and drop the older one.
    const Json one = json_of(client.Get("/v1/requests?limit=1", bearer(key_b)));
    ASSERT_EQ(one["requests"].size(), 1u);
    EXPECT_EQ(one["requests"][0]["id"], newest["id"]);

    // The range is wide enough to hold the runs whatever today's date is.
    const Json usage =
        json_of(client.Get("/v1/usage?from=2000-01-01&to=2999-12-31", bearer(key_b)));
    EXPECT_EQ(usage["requests"], 2);
    EXPECT_NEAR(usage["cost_usd"].get<double>(), cost1 + cost2, 1e-9);
    ASSERT_EQ(usage["days"].size(), 1u);
    // The first ten characters of the timestamp are its date, which must be the day the usage is
    // booked on.
    EXPECT_EQ(usage["days"][0]["date"], newest["ts"].get<std::string>().substr(0, 10));
    // A valid range without runs answers a count of 0 and not an error.
    EXPECT_EQ(
        json_of(client.Get("/v1/usage?from=2000-01-01&to=2000-01-31", bearer(key_b)))["requests"],
        0);
}

struct BadQuery {
    const char* name;
    const char* path;
};

class QueryRefused : public Api, public ::testing::WithParamInterface<BadQuery> {};

// Sends a valid key, so the request gets past the credential check and the 400 is about the query.
TEST_P(QueryRefused, WithBadRequest) {
    const auto res = service_->client().Get(GetParam().path, bearer(key_a));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(json_of(res)["error"]["code"], "bad_request");
}

// February 30 has the right format but is no calendar date, and must be refused like plain words.
// The last case has two valid dates that are in the wrong order by one day.
INSTANTIATE_TEST_SUITE_P(
    Api, QueryRefused,
    ::testing::Values(BadQuery{"LimitZero", "/v1/requests?limit=0"},
                      BadQuery{"LimitWord", "/v1/requests?limit=ten"},
                      BadQuery{"LimitNegative", "/v1/requests?limit=-3"},
                      BadQuery{"UsageBadDate", "/v1/usage?from=2026-02-30&to=2026-03-01"},
                      BadQuery{"UsageWords", "/v1/usage?from=last-week"},
                      BadQuery{"UsageFromAfterTo", "/v1/usage?from=2026-03-02&to=2026-03-01"}),
    [](const auto& info) { return std::string(info.param.name); });

// These requests carry no key and must still get 404 and not 401. The fixture also starts without
// --test-routes, the flag other tests pass to reach a path under /test.
TEST_F(Api, UnknownPathsAndDisabledFeaturesAnswer404WithTheErrorBody) {
    for (const char* path : {"/v1/nothing", "/client/latest.json", "/test/echo"}) {
        const auto res = service_->client().Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_EQ(json_of(res)["error"]["code"], "not_found") << path;
    }
}

// With a limit of 2, the first two requests use up the window of key_a. They go to different
// endpoints, and so do the refused ones, which shows that the endpoints share one count per key.
TEST(ApiRateLimit, Answers429WithRetryAfterOncePerKeyWindowIsFull) {
    const auto service = start_or_fail({"--key", key_a, "--key", key_b, "--rate-limit", "2"});
    ASSERT_TRUE(service);
    httplib::Client client = service->client();
    EXPECT_EQ(client.Get("/v1/me", bearer(key_a))->status, 200);
    EXPECT_EQ(client.Get("/v1/requests", bearer(key_a))->status, 200);
    for (const char* path : {"/v1/me", "/v1/usage"}) {
        const auto res = client.Get(path, bearer(key_a));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 429) << path;
        const Json error = json_of(res)["error"];
        EXPECT_EQ(error["code"], "rate_limited");
        ASSERT_TRUE(error["retry_after"].is_number_integer());
        // At least 1, since 0 would tell the client to come back at once and be refused again.
        EXPECT_GE(error["retry_after"].get<int>(), 1);
        EXPECT_LE(error["retry_after"].get<int>(), 60);
        // The header and the error body must name the same number of seconds.
        EXPECT_EQ(res->get_header_value("Retry-After"),
                  std::to_string(error["retry_after"].get<int>()));
    }
    // The streaming endpoint draws on the same count and refuses with a plain 429 before any frame
    // is sent.
    const auto stream = client.Post("/v1/continue", bearer(key_a),
                                    continue_body(p1, p2, skel).dump(), "application/json");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->status, 429);
    EXPECT_EQ(client.Get("/v1/me", bearer(key_b))->status, 200)
        << "the other key has its own limit";
    EXPECT_EQ(client.Get("/v1/models")->status, 200) << "keyless endpoints are not limited";
}

// The refusal depends on the balance alone: the same key still reads its account, and the refused
// run leaves the balance at exactly 0.
TEST(ApiBalance, AnEmptyBalanceRefusesRunsButStillAnswersTheAccount) {
    const auto service = start_or_fail({"--key", key_a, "--balance", "0"});
    ASSERT_TRUE(service);
    httplib::Client client = service->client();
    const auto res = client.Post("/v1/continue", bearer(key_a), continue_body(p1, p2, skel).dump(),
                                 "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 402);
    EXPECT_EQ(json_of(res)["error"]["code"], "insufficient_balance");
    EXPECT_EQ(json_of(client.Get("/v1/me", bearer(key_a)))["balance_usd"], 0.0);
}

} // namespace
} // namespace quillmere::service::testing
