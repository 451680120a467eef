/*
 * Runs commands the way the page does, but with recording doubles in place of dialogs, clipboard,
 * opener and close replies. A harness owns the doubles, the state and the workers, and builds one
 * context from them; call sends a name and a JSON record through dispatch and blocks until the
 * answer arrives. Tests script the doubles before a call and read what they recorded after it.
 */
#pragma once
// A command context of doubles and the whole path of an invocation from the page: the name and
// the record's text through dispatch, one answer back.
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/context.h"
#include "bridge/dispatch.h"
#include "bridge/workers.h"
#include "recording_events.h"
#include "recording_opener.h"

namespace quillmere::testing {

// Dispatches one invocation and waits for its answer.
inline CommandResult dispatch_and_wait(std::string_view name, std::string_view record,
                                       CommandContext& ctx, CommandWorkers& workers) {
    // The callback refers to this local promise, so the function must not return before the answer
    // is in. A wait beyond 20 seconds is recorded as a failed expectation, and get then goes on
    // waiting.
    std::promise<CommandResult> answered;
    dispatch(name, record, ctx, workers,
             [&](CommandResult result) { answered.set_value(std::move(result)); });
    auto answer = answered.get_future();
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return answer.get();
}

// Answers every dialog with the path it is given (nullopt: cancelled) and keeps the titles.
class ScriptedDialogs final : public Dialogs {
public:
    std::optional<std::string> answer;
    std::vector<std::string> titles;
    std::vector<OpenDialogSpec> opened;

    std::optional<std::string> pick_folder(const std::string& title) override {
        titles.push_back(title);
        return answer;
    }
    std::optional<std::string> save_file(const SaveDialogSpec& spec) override {
        titles.push_back(spec.title);
        return answer;
    }
    // Unlike the other two dialogs, this one keeps the whole spec in opened and adds nothing to
    // titles.
    std::optional<std::string> open_file(const OpenDialogSpec& spec) override {
        opened.push_back(spec);
        return answer;
    }
};

class RecordingClipboard final : public Clipboard {
public:
    std::vector<std::string> copied;
    std::string failure; // when set, every copy fails with it

    std::expected<void, std::string> copy_text(const std::string& text) override {
        if (!failure.empty()) {
            return std::unexpected(failure);
        }
        // Reached only on success, so copied never lists a text whose copy was reported as failed.
        copied.push_back(text);
        return {};
    }
};

class RecordingCloseReplies final : public CloseReplies {
public:
    std::vector<std::optional<std::string>> replies;
    // Replies without an error are kept as nullopt, so a test can tell them from no reply at all.
    void close_ready(const std::optional<std::string>& error) override { replies.push_back(error); }
};

struct CommandHarness {
    explicit CommandHarness(AppPaths app_paths = {}) : paths(std::move(app_paths)) {}

    AppState state;
    RecordingEvents events;
    ScriptedDialogs dialogs;
    RecordingOpener opener;
    AppPaths paths;
    RecordingClipboard clipboard;
    RecordingCloseReplies close_replies;
    // Members are initialized in declaration order, so ctx must stay below the ones it is built
    // from.
    CommandContext ctx{state,
                       events,
                       dialogs,
                       opener,
                       paths,
                       system_secret_protector(),
                       update::process_pending_update(),
                       update::no_relauncher(),
                       clipboard,
                       close_replies};
    // Declared last and so destroyed first, while the context and the doubles still exist.
    CommandWorkers workers;

    CommandResult call(std::string_view name, std::string_view record) {
        return dispatch_and_wait(name, record, ctx, workers);
    }
    CommandResult call(std::string_view name, const nlohmann::json& record) {
        // The explicit string_view selects the text overload. The dumped string is a temporary
        // that lasts until this full expression ends, which covers the blocking call.
        return call(name, std::string_view(record.dump()));
    }
};

} // namespace quillmere::testing
