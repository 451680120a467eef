// Local work through the dispatcher while requests, dialogs and streams wait: a save and a
// listing answer without waiting for any of them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_paths.h"
#include "bridge/dispatch.h"
#include "peers.h"

namespace quillmere {
namespace {

using namespace testing_peers;
using nlohmann::json;

// Save dialogs the user leaves open until the test closes them (cancelled).
class OpenDialogs final : public Dialogs {
public:
    std::optional<std::string> pick_folder(const std::string&) override { return wait(); }
    std::optional<std::string> save_file(const SaveDialogSpec&) override { return wait(); }
    void close_all() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    std::size_t open() {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    std::optional<std::string> wait() {
        std::unique_lock lock(mutex_);
        ++open_;
        changed_.wait(lock, [this] { return closed_; });
        --open_;
        return std::nullopt;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t open_ = 0;
    bool closed_ = false;
};

class NullOpener final : public Opener {
public:
    std::expected<void, std::string> open(const std::string&) override { return {}; }
};

// Answers kept by call, for the calls that are still waiting when the test looks.
class Answers {
public:
    Answer answer_for(std::size_t call) {
        return [this, call](CommandResult result) {
            std::lock_guard lock(mutex_);
            results_.resize(std::max(results_.size(), call + 1));
            results_[call] = std::move(result);
        };
    }
    std::vector<std::optional<CommandResult>> seen() {
        std::lock_guard lock(mutex_);
        return results_;
    }

private:
    std::mutex mutex_;
    std::vector<std::optional<CommandResult>> results_;
};

class Lanes : public ::testing::Test {
protected:
    ~Lanes() override {
        dialogs.close_all();
        state.requests.abort_all();
        state.streams.abort_all();
        EXPECT_TRUE(workers.wait_idle(std::chrono::seconds(20)));
    }

    // Dispatches the command and waits for its answer; the time it took goes with it.
    std::pair<CommandResult, std::chrono::milliseconds> call(std::string_view name,
                                                             const json& record) {
        std::promise<CommandResult> answered;
        const auto start = std::chrono::steady_clock::now();
        dispatch(name, record.dump(), ctx, workers,
                 [&](CommandResult result) { answered.set_value(std::move(result)); });
        auto answer = answered.get_future();
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << name << " did not answer";
            return {std::unexpected(std::string("no answer")), {}};
        }
        return {answer.get(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)};
    }

    void save_and_list(const std::string& label) {
        const json save = {{"root", tmp.text()},
                           {"day", "2026-03-07"},
                           {"name", label},
                           {"content", "正文"},
                           {"metaJson", "{}"}};
        const auto [saved, save_time] = call("save_result", save);
        ASSERT_TRUE(saved) << saved.error();
        const auto [listed, list_time] = call("list_results", {{"root", tmp.text()}});
        ASSERT_TRUE(listed) << listed.error();
        EXPECT_NE(listed->dump().find(label), std::string::npos);
        RecordProperty(label + "_save_ms", static_cast<int>(save_time.count()));
        RecordProperty(label + "_list_ms", static_cast<int>(list_time.count()));
    }

    TempDir tmp;
    AppState state;
    RecordingEvents events;
    OpenDialogs dialogs;
    NullOpener opener;
    AppPaths paths = quillmere::testing::scratch_app_paths(tmp);
    CommandContext ctx{state, events, dialogs, opener, paths};
    CommandWorkers workers;
    SilentPeer peer;
    Answers answers;
};

TEST_F(Lanes, ASaveAndAListingAnswerWhileCountRequestsHangAndDialogsStayOpen) {
    constexpr std::size_t kCalls = 2 * kCommandPoolThreads;
    const json count = {{"method", "POST"},
                        {"url", peer.url("/v1/tokenize")},
                        {"headers", json::object()},
                        {"body", R"({"texts":["甲"]})"}};
    for (std::size_t i = 0; i < kCalls; ++i) {
        dispatch("http_request", count.dump(), ctx, workers, answers.answer_for(i));
        dispatch("save_text", json({{"defaultName", "a"}, {"content", "x"}}).dump(), ctx, workers,
                 answers.answer_for(kCalls + i));
    }
    ASSERT_TRUE(poll_until([&] { return dialogs.open() == kCalls; }));
    save_and_list("hanging");

    // Typing asks again and again: only the newest count requests stay, the older ones answer
    // (which of them came first is the threads' order).
    ASSERT_TRUE(
        poll_until([&] { return state.requests.size() == RequestRegistry::kDefaultBound; }));
    ASSERT_TRUE(poll_until([&] {
        const auto seen = answers.seen();
        return std::count_if(seen.begin(), seen.begin() + std::min(seen.size(), kCalls),
                             [](const auto& r) { return r.has_value(); }) ==
               static_cast<long>(kCalls - RequestRegistry::kDefaultBound);
    }));
    const auto seen = answers.seen();
    for (std::size_t i = 0; i < std::min(seen.size(), kCalls); ++i) {
        if (seen[i]) {
            EXPECT_EQ(*seen[i], std::unexpected(std::string("请求已被同一地址的新请求取代")));
        }
    }
}

TEST_F(Lanes, ASaveAndAListingAnswerWhileAThousandStreamsRun) {
    constexpr std::size_t kStreams = 1000;
    for (std::size_t i = 0; i < kStreams; ++i) {
        const json stream = {{"id", "s" + std::to_string(i)},
                             {"url", peer.url("/v1/chat/completions")},
                             {"headers", json::object()},
                             {"body", "{}"}};
        dispatch("stream_sse", stream.dump(), ctx, workers, answers.answer_for(i));
    }
    ASSERT_TRUE(poll_until([&] { return state.streams.size() == kStreams; }));
    save_and_list("streams");
    const auto seen = answers.seen();
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const auto& r) { return r.has_value(); }))
        << "the streams still run";
}

} // namespace
} // namespace quillmere
