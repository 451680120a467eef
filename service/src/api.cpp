/*
 * Answers the /v1 routes and streams generated chapters as server-sent events. The handlers for
 * account data and post_continue pass authorize first; it writes its refusal into the response
 * itself, as json_object and run_texts do, so a handler that gets nothing back just returns.
 * post_continue has write_chapter produce the whole text and hands it to a ContinueRun, which the
 * content provider keeps alive while it sends small deltas. The run's charge lands in
 * ctx.accounts, where get_me, get_usage and get_requests read it.
 */
#include "api.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "generator.h"
#include "peer_watch.h"
#include "reply.h"
#include "skeleton.h"
#include "text/ascii.h"
#include "tokenizer.h"

namespace quillmere::service {
namespace {

constexpr std::size_t delta_chars = 4;
constexpr std::size_t default_history = 30;
constexpr std::size_t max_history = 100;
constexpr int usage_default_days = 30;

// The bearer key of the request when it is one of ours and within its rate; otherwise the 401 or
// 429 answer is already in `res`.
std::optional<std::string> authorize(const httplib::Request& req, httplib::Response& res,
                                     ServiceContext& ctx) {
    const std::string header = req.get_header_value("Authorization");
    std::string_view value = header;
    const std::string_view scheme = "bearer ";
    // The scheme is matched without regard to case and something must follow it, so "Bearer "
    // alone is a missing key. Spaces around the key are dropped below: "bearer  abc " gives "abc".
    const bool bearer =
        value.size() > scheme.size() && text::ascii_iequal(value.substr(0, scheme.size()), scheme);
    if (!bearer) {
        reply_error(res, 401, "missing_key", "缺少 API Key，请在设置里填写");
        return std::nullopt;
    }
    value.remove_prefix(scheme.size());
    while (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    while (!value.empty() && value.back() == ' ') {
        value.remove_suffix(1);
    }
    std::string key(value);
    // Looked up before admit, because admit gives nothing for an unknown key, just as it does for
    // an admitted one. An admitted request stays counted even when its handler later refuses the
    // body.
    if (!ctx.accounts.find(key)) {
        reply_error(res, 401, "invalid_key", "API Key 无效");
        return std::nullopt;
    }
    if (const std::optional<int> wait = ctx.accounts.admit(key)) {
        reply_error(res, 429, "rate_limited", "请求过于频繁", *wait);
        return std::nullopt;
    }
    return key;
}

std::optional<Json> json_object(const httplib::Request& req, httplib::Response& res) {
    // With exceptions turned off, a parse failure comes back as a discarded value and ends in the
    // same 400 as valid JSON that is not an object.
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        reply_error(res, 400, "bad_request", "请求体必须是 JSON 对象");
        return std::nullopt;
    }
    return body;
}

// A text member of the body; a missing member counts as empty.
std::optional<std::string> text_member(const Json& body, const char* name, httplib::Response& res) {
    const auto it = body.find(name);
    if (it == body.end() || it->is_null()) {
        return std::string();
    }
    if (!it->is_string()) {
        reply_error(res, 400, "bad_request", std::string("字段 ") + name + " 必须是文本");
        return std::nullopt;
    }
    return it->get<std::string>();
}

struct RunTexts {
    std::string p1;
    std::string p2;
    std::string skel;
};

// p1, p2 and skel of the body, read in that order; nothing when one is not text (the 400 is
// then in `res`).
std::optional<RunTexts> run_texts(const Json& body, httplib::Response& res) {
    auto p1 = text_member(body, "p1", res);
    // Each read needs the one before it to have succeeded, so at most one error is written, and a
    // skel without a value stands for a failure of any of the three.
    auto p2 = p1 ? text_member(body, "p2", res) : std::nullopt;
    auto skel = p2 ? text_member(body, "skel", res) : std::nullopt;
    if (!skel) {
        return std::nullopt;
    }
    return RunTexts{std::move(*p1), std::move(*p2), std::move(*skel)};
}

Json run_json(const RunRecord& run) {
    return {{"id", run.id},
            {"ts", rfc3339(run.ts)},
            {"model", run.model},
            {"prompt_tokens", run.prompt_tokens},
            {"completion_tokens", run.completion_tokens},
            {"cost_usd", to_usd(run.cost)},
            {"finish", run.finish}};
}

Json totals_json(const UsageTotals& totals) {
    return {{"requests", totals.requests},
            {"prompt_tokens", totals.prompt_tokens},
            {"completion_tokens", totals.completion_tokens},
            {"cost_usd", to_usd(totals.cost)}};
}

void get_me(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const auto key = authorize(req, res, ctx);
    if (!key) {
        return;
    }
    // The lookup needs no check of its own: authorize has just found the key, and Accounts never
    // removes one.
    const AccountView account = *ctx.accounts.find(*key);
    reply_json(res, 200, {{"label", account.label}, {"balance_usd", to_usd(account.balance)}});
}

void get_models(httplib::Response& res) {
    reply_json(res, 200,
               {{"object", "list"},
                {"data", Json::array({{{"id", model_name},
                                       {"object", "model"},
                                       {"owned_by", "local development and test peer"}}})}});
}

// Takes two forms of body. A texts list gives one count per entry and wins if both forms are
// present; otherwise one of p1, p2 and skel is enough, and those missing count as empty. No key is
// asked for, so no rate window is touched.
void post_tokenize(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const auto body = json_object(req, res);
    if (!body) {
        return;
    }
    if (const auto texts = body->find("texts"); texts != body->end()) {
        if (!texts->is_array()) {
            reply_error(res, 400, "bad_request", "字段 texts 必须是文本列表");
            return;
        }
        Json counts = Json::array();
        for (const Json& text : *texts) {
            if (!text.is_string()) {
                reply_error(res, 400, "bad_request", "字段 texts 必须是文本列表");
                return;
            }
            counts.push_back(count_tokens(text.get<std::string>()));
        }
        reply_json(res, 200, {{"counts", counts}});
        return;
    }
    if (!body->contains("p1") && !body->contains("p2") && !body->contains("skel")) {
        reply_error(res, 400, "bad_request", "请求体需要 texts，或 p1、p2、skel");
        return;
    }
    const auto texts = run_texts(*body, res);
    if (!texts) {
        return;
    }
    const auto& [p1, p2, skel] = *texts;
    reply_json(res, 200,
               {{"counts", {count_tokens(p1), count_tokens(p2), count_tokens(skel)}},
                {"prompt_tokens", count_tokens(prompt_text(p1, p2, skel))},
                {"limit", ctx.options.prompt_limit}});
}

void get_usage(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const auto key = authorize(req, res, ctx);
    if (!key) {
        return;
    }
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const auto day_param =
        [&](const char* name,
            std::chrono::sys_days fallback) -> std::optional<std::chrono::sys_days> {
        const std::string text = req.get_param_value(name);
        return text.empty() ? std::optional(fallback) : parse_day(text);
    };
    // The range includes both ends, so the default start lies 29 days before the end: "to"
    // 2026-03-30 alone gives "from" 2026-03-01. The end is read first because that default depends
    // on it, and a bad end leaves both empty for the 400 below.
    const auto to = day_param("to", today);
    const auto from =
        to ? day_param("from", *to - std::chrono::days(usage_default_days - 1)) : std::nullopt;
    if (!from || !to) {
        reply_error(res, 400, "bad_request", "from 和 to 必须是 YYYY-MM-DD 形式的日期");
        return;
    }
    if (*from > *to) {
        reply_error(res, 400, "bad_request", "from 不能晚于 to");
        return;
    }
    UsageTotals total;
    Json days = Json::array();
    for (const UsageDay& day : ctx.accounts.usage(*key, *from, *to)) {
        total.requests += day.totals.requests;
        total.prompt_tokens += day.totals.prompt_tokens;
        total.completion_tokens += day.totals.completion_tokens;
        total.cost += day.totals.cost;
        Json entry = {{"date", utc_day_text(day.day)}};
        entry.update(totals_json(day.totals));
        days.push_back(entry);
    }
    Json answer = {{"from", utc_day_text(*from)}, {"to", utc_day_text(*to)}};
    answer.update(totals_json(total));
    answer["days"] = days;
    reply_json(res, 200, answer);
}

void get_requests(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const auto key = authorize(req, res, ctx);
    if (!key) {
        return;
    }
    std::size_t limit = default_history;
    if (const std::string text = req.get_param_value("limit"); !text.empty()) {
        // from_chars leaves limit unchanged when it fails, so the error code must be checked; the
        // pointer check refuses trailing characters, as in "12x". Numbers above max_history are
        // accepted but cut: 500 returns at most 100 runs.
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
        if (ec != std::errc() || ptr != text.data() + text.size() || limit == 0) {
            reply_error(res, 400, "bad_request", "limit 必须是正整数");
            return;
        }
    }
    Json runs = Json::array();
    for (const RunRecord& run : ctx.accounts.recent(*key, std::min(limit, max_history))) {
        runs.push_back(run_json(run));
    }
    reply_json(res, 200, {{"requests", runs}});
}

// One /v1/continue stream from its first delta to its charge. The run is charged exactly once:
// when it finishes, or with what was sent when the client leaves early.
class ContinueRun {
public:
    ContinueRun(ServiceContext& ctx, const httplib::Request& req, std::string key,
                std::size_t prompt_tokens, Chapter chapter)
        : ctx_(ctx), ticket_(ctx), watch_(req, ctx.stop), key_(std::move(key)),
          id_(ctx.accounts.next_run_id()), prompt_tokens_(prompt_tokens),
          chapter_(std::move(chapter)), deltas_(split_deltas(chapter_.text, delta_chars)) {}

    // Runs when the last holder of the run lets go, and charges a run that a lost client, a raised
    // stop or a failed write ended early. sent_ counts bytes but grows by whole deltas, so the
    // prefix ends between characters. The prompt is charged in full even if nothing was sent.
    ~ContinueRun() {
        if (!charged_) {
            charge("client_abort", count_tokens(std::string_view(chapter_.text).substr(0, sent_)));
        }
    }

    // A copy could charge the run a second time from its destructor, and its deltas_ would still
    // point into the original's text.
    ContinueRun(const ContinueRun&) = delete;
    ContinueRun& operator=(const ContinueRun&) = delete;

    // Sends the whole stream in one call: the deltas, a closing frame, then [DONE]. Returning
    // false ends the response early, and the destructor then charges what was sent unless charge
    // has already run.
    bool provide(httplib::DataSink& sink) {
        const auto pace = std::chrono::milliseconds(ctx_.options.pace_ms);
        while (next_ < deltas_.size()) {
            // The pause comes before each delta but the first, so the text starts at once. The
            // other branch, for the first delta or a pace of 0, does not wait and has to look at
            // the stop flag itself.
            if (next_ > 0 && pace.count() > 0) {
                if (watch_.wait(pace) != WaitEnd::elapsed) {
                    return false;
                }
            } else if (ctx_.stop.raised()) {
                return false;
            }
            const std::string_view delta = deltas_[next_];
            if (!write(sink, delta_frame(model_name, delta))) {
                return false;
            }
            // Moved on after the write has succeeded, so a delta that failed to go out is not
            // charged.
            sent_ += delta.size();
            ++next_;
        }
        const std::string finish = chapter_.truncated ? "length" : "stop";
        // Charged before the closing frame, because that frame reports the cost. If a write below
        // fails, the full charge stands and the destructor adds nothing.
        const RunRecord& run = charge(finish, chapter_.completion_tokens);
        Json frame = {
            {"object", "chat.completion.chunk"},
            {"model", model_name},
            {"choices",
             Json::array({{{"index", 0}, {"delta", Json::object()}, {"finish_reason", finish}}})},
            {"usage",
             {{"prompt_tokens", run.prompt_tokens},
              {"completion_tokens", run.completion_tokens},
              {"total_tokens", run.prompt_tokens + run.completion_tokens}}},
            {"cost_usd", to_usd(run.cost)},
            {"finish", finish},
            {"truncated", chapter_.truncated}};
        if (chapter_.truncated) {
            frame["note"] = "输出达到 " + std::to_string(output_limit) + " tokens 上限，已截断";
        } else if (chapter_.slots == 0) {
            frame["note"] = "骨架里没有【】，已原样返回";
        }
        if (!write(sink, sse_event(frame.dump())) || !write(sink, sse_event("[DONE]"))) {
            return false;
        }
        sink.done();
        return true;
    }

private:
    static bool write(httplib::DataSink& sink, const std::string& data) {
        return sink.write(data.data(), data.size());
    }

    // The one place where a run reaches the account. The callers see to it that this happens once:
    // provide after the last delta, the destructor if charged_ is still false. The record is kept
    // in a member so that the returned reference stays valid.
    const RunRecord& charge(const std::string& finish, std::size_t completion_tokens) {
        charged_ = true;
        record_ = RunRecord{id_,
                            std::chrono::system_clock::now(),
                            std::string(model_name),
                            prompt_tokens_,
                            completion_tokens,
                            run_cost(prompt_tokens_, completion_tokens),
                            finish};
        ctx_.accounts.record(key_, record_);
        return record_;
    }

    ServiceContext& ctx_;
    StreamTicket ticket_;
    PeerWatch watch_;
    std::string key_;
    std::string id_;
    std::size_t prompt_tokens_;
    Chapter chapter_;
    // Views into chapter_.text. Members are initialized in the order they are declared, so this
    // one must stay below chapter_, and the text must not change while the run lives.
    std::vector<std::string_view> deltas_;
    std::size_t next_ = 0;
    std::size_t sent_ = 0;
    bool charged_ = false;
    RunRecord record_;
};

// Checks the account first, then the body, then the size of the prompt. The run is created last,
// so a refused request costs no money, though it has used up a place in the rate window.
void post_continue(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    auto key = authorize(req, res, ctx);
    if (!key) {
        return;
    }
    // Any balance above zero is enough. The cost is not held against it here, so the charge may
    // take the balance below zero.
    if (ctx.accounts.find(*key)->balance <= 0) {
        reply_error(res, 402, "insufficient_balance", "余额不足，请充值后再试");
        return;
    }
    const auto body = json_object(req, res);
    if (!body) {
        return;
    }
    const auto texts = run_texts(*body, res);
    if (!texts) {
        return;
    }
    const auto& [p1, p2, skel] = *texts;
    const auto stream = body->find("stream");
    if (stream == body->end() || !stream->is_boolean() || !stream->get<bool>()) {
        reply_error(res, 400, "bad_request", "只支持流式输出：stream 必须为 true");
        return;
    }
    if (read_skeleton(skel).empty()) {
        reply_error(res, 400, "empty_skeleton", "骨架为空");
        return;
    }
    const std::size_t prompt_tokens = count_tokens(prompt_text(p1, p2, skel));
    const std::size_t limit = ctx.options.prompt_limit;
    if (prompt_tokens > limit) {
        reply_error(res, 400, "prompt_too_long",
                    "输入过长：共 " + std::to_string(prompt_tokens) + " tokens，上限 " +
                        std::to_string(limit) + " tokens",
                    std::nullopt, {{"prompt_tokens", prompt_tokens}, {"limit", limit}});
        return;
    }
    // The chapter is complete before the response starts. The run is shared because httplib keeps
    // the provider in a std::function, which needs a copyable callable, and ContinueRun is not
    // copyable; when the last copy of the lambda goes, the run's destructor settles the charge.
    auto run = std::make_shared<ContinueRun>(ctx, req, std::move(*key), prompt_tokens,
                                             write_chapter(p1, p2, skel, output_limit));
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream; charset=utf-8",
        [run](std::size_t, httplib::DataSink& sink) { return run->provide(sink); });
}

} // namespace

std::string prompt_text(std::string_view p1, std::string_view p2, std::string_view skel) {
    std::string text = "前章1:\n";
    text += p1;
    text += "\n\n****前章1 END****\n前章2:\n";
    text += p2;
    text += "\n\n****前章2 END****\n骨架:\n";
    text += skel;
    text += "\n\n****骨架 END****";
    return text;
}

// The handlers hold ctx by reference, so it must outlive the server.
void add_api_routes(httplib::Server& server, ServiceContext& ctx) {
    server.Get("/v1/me", [&ctx](const httplib::Request& req, httplib::Response& res) {
        get_me(req, res, ctx);
    });
    server.Get("/v1/models",
               [](const httplib::Request&, httplib::Response& res) { get_models(res); });
    server.Post("/v1/tokenize", [&ctx](const httplib::Request& req, httplib::Response& res) {
        post_tokenize(req, res, ctx);
    });
    server.Get("/v1/usage", [&ctx](const httplib::Request& req, httplib::Response& res) {
        get_usage(req, res, ctx);
    });
    server.Get("/v1/requests", [&ctx](const httplib::Request& req, httplib::Response& res) {
        get_requests(req, res, ctx);
    });
    server.Post("/v1/continue", [&ctx](const httplib::Request& req, httplib::Response& res) {
        post_continue(req, res, ctx);
    });
}

} // namespace quillmere::service
