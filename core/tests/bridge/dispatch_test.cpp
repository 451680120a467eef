#include <gtest/gtest.h>

#include <string>

#include "bridge/dispatch.h"

namespace quillmere {
namespace {

using nlohmann::json;

class NullEvents final : public EventSink {
public:
    void emit(std::string_view, const nlohmann::ordered_json&) override {}
};
class NullDialogs final : public Dialogs {
public:
    std::optional<std::string> pick_folder(const std::string&) override { return std::nullopt; }
    std::optional<std::string> save_file(const SaveDialogSpec&) override { return std::nullopt; }
};
class NullOpener final : public Opener {
public:
    std::expected<void, std::string> open(const std::string&) override { return {}; }
};

struct Harness {
    AppState state;
    NullEvents events;
    NullDialogs dialogs;
    NullOpener opener;
    AppPaths paths;
    CommandContext ctx{state, events, dialogs, opener, paths};

    CommandResult call(std::string_view name, const json& args) {
        const Command* command = find_command(name);
        EXPECT_NE(command, nullptr) << name;
        return run_command(*command, args, ctx);
    }
};

TEST(CommandTable, HoldsEveryCommandOnceWithItsPlaceToRun) {
    const std::pair<std::string_view, Runs> expected[] = {
        {"http_request", Runs::task},         {"stream_sse", Runs::task},
        {"stream_cancel", Runs::task},        {"save_text", Runs::task},
        {"save_result", Runs::task},          {"results_dir", Runs::in_dispatch},
        {"open_results_dir", Runs::task},     {"pick_folder", Runs::task},
        {"list_results", Runs::task},         {"read_result", Runs::task},
        {"open_external", Runs::in_dispatch}, {"protect_secret", Runs::task},
        {"recover_secret", Runs::task},       {"update_check", Runs::task},
        {"update_install", Runs::task},       {"relaunch", Runs::in_dispatch},
    };
    ASSERT_EQ(commands().size(), std::size(expected));
    for (const auto& [name, runs] : expected) {
        const Command* command = find_command(name);
        ASSERT_NE(command, nullptr) << name;
        EXPECT_EQ(command->runs, runs) << name;
    }
}

TEST(UpdateCommands, InstallNeedsACheckFirstAndNoShellMeansNoRestart) {
    Harness h;
    EXPECT_EQ(h.call("update_install", json::object()),
              std::unexpected(std::string("没有待安装的更新，请先检查更新")));
    EXPECT_EQ(h.call("relaunch", json::object()),
              std::unexpected(std::string("这个程序不能自行重启")));
    EXPECT_EQ(find_command("exit"), nullptr) << "the page may restart the client, not end it";
}

TEST(CommandTable, LooksNamesUpExactly) {
    for (const char* name :
         {"HTTP_REQUEST", "Results_dir", "results_dir ", "", "open-external", "list_result"}) {
        EXPECT_EQ(find_command(name), nullptr) << name;
    }
    EXPECT_EQ(command_not_found("Results_dir"), "command Results_dir not found");
}

struct DecodeCase {
    std::string label;
    std::string command;
    json args;
    std::string error; // the expected decoding fault; empty when decoding must pass
};

class ArgumentDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ArgumentDecoding, ReportsTheFirstFaultInTheShellsWords) {
    const auto& c = GetParam();
    Harness h;
    auto result = h.call(c.command, c.args);
    if (c.error.empty()) {
        // Decoding passed: whatever the command answered, it is not an argument fault.
        if (!result) {
            EXPECT_EQ(result.error().find("invalid args"), std::string::npos) << result.error();
        }
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
}

const json kHeaders = json::object({{"Accept", "text/event-stream"}});

INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentDecoding,
    ::testing::Values(
        DecodeCase{"results_dir_without_root", "results_dir", json::object(),
                   "invalid args `root` for command `results_dir`: command results_dir missing "
                   "required key root"},
        DecodeCase{"pick_folder_title_null",
                   "pick_folder",
                   {{"title", nullptr}},
                   "invalid args `title` for command `pick_folder`: invalid type: null, expected "
                   "a string"},
        DecodeCase{
            "save_result_meta_number",
            "save_result",
            {{"root", ""}, {"day", "2026-03-07"}, {"name", "a"}, {"content", ""}, {"metaJson", 5}},
            "invalid args `metaJson` for command `save_result`: invalid type: integer "
            "`5`, expected a string"},
        DecodeCase{"first_fault_wins",
                   "read_result",
                   {{"name", true}},
                   "invalid args `root` for command `read_result`: command read_result missing "
                   "required key root"},
        DecodeCase{"header_value_not_text",
                   "http_request",
                   {{"method", "GET"},
                    {"url", "http://127.0.0.1:9/"},
                    {"headers", {{"X-N", 1}}},
                    {"body", nullptr},
                    {"proxy", nullptr}},
                   "invalid args `headers` for command `http_request`: invalid type: integer "
                   "`1`, expected a string"},
        DecodeCase{"headers_a_list",
                   "stream_sse",
                   {{"id", "s"}, {"url", "u"}, {"headers", json::array()}, {"body", ""}},
                   "invalid args `headers` for command `stream_sse`: invalid type: sequence, "
                   "expected a map"},
        DecodeCase{"stream_body_null_refused",
                   "stream_sse",
                   {{"id", "s"}, {"url", "u"}, {"headers", kHeaders}, {"body", nullptr}},
                   "invalid args `body` for command `stream_sse`: invalid type: null, expected a "
                   "string"},
        DecodeCase{"proxy_float",
                   "http_request",
                   {{"method", "GET"}, {"url", "u"}, {"headers", kHeaders}, {"proxy", 1.5}},
                   "invalid args `proxy` for command `http_request`: invalid type: floating "
                   "point `1.5`, expected a string"},
        DecodeCase{"open_external_url_map",
                   "open_external",
                   {{"url", json::object()}},
                   "invalid args `url` for command `open_external`: invalid type: map, expected a "
                   "string"},
        DecodeCase{"camel_case_argument_name",
                   "save_text",
                   {{"default_name", "a.txt"}, {"content", ""}},
                   "invalid args `defaultName` for command `save_text`: command save_text missing "
                   "required key defaultName"},
        DecodeCase{"record_not_an_object", "stream_cancel", json::array({"id"}),
                   "invalid args `id` for command `stream_cancel`: command stream_cancel missing "
                   "required key id"},
        DecodeCase{"body_and_proxy_may_be_missing",
                   "http_request",
                   {{"method", "GET"}, {"url", "http://127.0.0.1:9/"}, {"headers", kHeaders}},
                   ""},
        DecodeCase{"body_and_proxy_may_be_null",
                   "http_request",
                   {{"method", "GET"},
                    {"url", "http://127.0.0.1:9/"},
                    {"headers", kHeaders},
                    {"body", nullptr},
                    {"proxy", nullptr}},
                   ""},
        DecodeCase{"empty_texts_are_valid", "results_dir", {{"root", ""}}, ""}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere
