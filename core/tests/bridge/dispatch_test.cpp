/*
 * Tests the path of a command from the page: finding it by name, decoding its argument record,
 * running it and turning any failure into the text the page gets. Harness calls run_command
 * directly with a JSON value, which suits tests of the table and of argument errors. Dispatcher
 * sends raw record text through dispatch and its workers, which the tests of JSON parsing,
 * surrogates and thrown exceptions need. The seams behind both are fakes that do nothing, record
 * or throw, so no dialog or browser is opened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>

#include "bridge/args.h"
#include "bridge/dispatch.h"
#include "command_harness.h"
#include "dialogs/commands.h"
#include "links/commands.h"
#include "net/commands.h"
#include "results/commands.h"
#include "secrets/commands.h"
#include "test_support.h"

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

// ctx is built from the members above it, and members are initialised in declaration order, so it
// has to stay after them.
struct Harness {
    AppState state;
    NullEvents events;
    NullDialogs dialogs;
    NullOpener opener;
    AppPaths paths;
    CommandContext ctx{state, events, dialogs, opener, paths};

    CommandResult call(std::string_view name, const json& args) {
        // Skips the record's text parsing and the workers: the command runs on the test's own
        // thread, and its result comes straight back.
        const Command* command = find_command(name);
        EXPECT_NE(command, nullptr) << name;
        return run_command(*command, args, ctx);
    }
};

TEST(CommandTable, HoldsEveryCommandOnceWithItsPlaceToRun) {
    const std::pair<std::string_view, Runs> expected[] = {
        {"http_request", Runs::network},      {"stream_sse", Runs::own_thread},
        {"stream_cancel", Runs::local},       {"save_text", Runs::dialog},
        {"save_result", Runs::local},         {"results_dir", Runs::in_dispatch},
        {"open_results_dir", Runs::local},    {"pick_folder", Runs::dialog},
        {"list_results", Runs::local},        {"read_result", Runs::local},
        {"open_external", Runs::local},       {"protect_secret", Runs::local},
        {"recover_secret", Runs::local},      {"update_check", Runs::network},
        {"update_install", Runs::own_thread}, {"relaunch", Runs::in_dispatch},
        {"search_results", Runs::local},      {"set_result_title", Runs::local},
        {"remove_result", Runs::local},       {"restore_result", Runs::local},
        {"empty_trash", Runs::local},         {"open_manuscript", Runs::local},
        {"accept_chapter", Runs::local},      {"restore_chapter", Runs::local},
        {"pick_text_file", Runs::dialog},     {"close_ready", Runs::in_dispatch},
        {"copy_text", Runs::in_dispatch},     {"open_text_file", Runs::dialog},
        {"read_dropped_file", Runs::local},   {"save_draft", Runs::local},
        {"load_draft", Runs::local},
    };
    // The names listed are all different, so equal sizes together with every name being found
    // leave no room for an extra or repeated entry. A new command must be added to the list above,
    // with its place to run, or this fails.
    ASSERT_EQ(commands().size(), std::size(expected));
    for (const auto& [name, runs] : expected) {
        const Command* command = find_command(name);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(command, nullptr) << name;
        EXPECT_EQ(command->runs, runs) << name;
    }
}

TEST(UpdateCommands, InstallNeedsACheckFirstAndNoShellMeansNoRestart) {
    Harness h;
    // The harness is new, so no check has stored an offer in its state; the refusal comes before
    // anything is downloaded.
    EXPECT_EQ(h.call("update_install", json::object()),
              std::unexpected(std::string("没有待安装的更新，请先检查更新")));
    EXPECT_EQ(h.call("relaunch", json::object()),
              std::unexpected(std::string("这个程序不能自行重启")));
    EXPECT_EQ(find_command("exit"), nullptr) << "the page may restart the client, not end it";
}

TEST(CommandTable, LooksNamesUpExactly) {
    // Near misses of real names: different case, a trailing space, an empty text, a hyphen for the
    // underscore, and a name cut one letter short. None may be matched loosely.
    for (const char* name :
         {"HTTP_REQUEST", "Results_dir", "results_dir ", "", "open-external", "list_result"}) {
        EXPECT_EQ(find_command(name), nullptr) << name;
    }
    EXPECT_EQ(command_not_found("Results_dir"), "command Results_dir not found");
}

// One wrong record and the exact text expected for it. The label is also the test's name, so it
// must be unique and hold only letters, digits and underscores; operator<< makes a failure print
// it instead of the raw bytes.
struct DecodeCase {
    std::string label;
    friend std::ostream& operator<<(std::ostream& os, const DecodeCase& c) { return os << c.label; }
    std::string command;
    json args;
    std::string error;
};

class ArgumentDecoding : public ::testing::TestWithParam<DecodeCase> {};

// The whole text is compared, since the page receives it as it stands. In most rows decoding
// fails; in the two search rows with a Chinese text the record decodes and the command itself
// refuses the values.
TEST_P(ArgumentDecoding, ReportsTheFirstFaultInTheShellsWords) {
    const auto& c = GetParam();
    Harness h;
    auto result = h.call(c.command, c.args);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
}

const json kHeaders = json::object({{"Accept", "text/event-stream"}});

// Faults are reported in the order of the command's fields, not of the record: first_fault_wins
// has a `name` of the wrong type, yet the missing `root` is what gets named. A record that is no
// object, such as 5 or ["id"], is treated as one without keys. The blank query row also has a
// relative root, which shows that the query is checked first; its U+3000 is the full-width space,
// which counts as blank too.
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
        DecodeCase{"search_without_query",
                   "search_results",
                   {{"root", ""}, {"id", "q-1"}},
                   "invalid args `query` for command `search_results`: command search_results "
                   "missing required key query"},
        DecodeCase{"search_id_number",
                   "search_results",
                   {{"root", ""}, {"id", 7}, {"query", "雨"}},
                   "invalid args `id` for command `search_results`: invalid type: integer `7`, "
                   "expected a string"},
        DecodeCase{"search_query_null",
                   "search_results",
                   {{"root", ""}, {"id", "q-1"}, {"query", nullptr}},
                   "invalid args `query` for command `search_results`: invalid type: null, "
                   "expected a string"},
        DecodeCase{"search_blank_query_refused_before_the_root",
                   "search_results",
                   {{"root", "relative"}, {"id", "q-1"}, {"query", " \u3000"}},
                   "搜索词为空"},
        DecodeCase{"search_relative_root_refused",
                   "search_results",
                   {{"root", "relative"}, {"id", "q-1"}, {"query", "雨"}},
                   "成果文件夹必须是绝对路径：relative"},
        DecodeCase{"record_a_number", "results_dir", 5,
                   "invalid args `root` for command `results_dir`: command results_dir missing "
                   "required key root"}),
    [](const auto& info) { return info.param.label; });

// Every member of every command's record reaches its struct: a decoder that dropped one
// (the body, the proxy) would leave it empty here.
template <class Args> void expect_every_member_arrives(std::string_view command) {
    // The record is built from Args::fields() itself, so a field added to a struct is covered
    // without a change here. Each value carries its field's name: `url` gets "value of url", and a
    // Headers field named headers gets {"X-headers": "header"}. Two members decoded into each
    // other's place would therefore fail as well as a dropped one.
    json record = json::object();
    std::apply(
        [&](const auto&... field) {
            ((record[field.first] =
                  std::is_same_v<std::remove_cvref_t<decltype(Args{}.*field.second)>, Headers>
                      ? json{{std::string("X-") + field.first, "header"}}
                      : json(std::string("value of ") + field.first)),
             ...);
        },
        Args::fields());
    auto args = decode_args<Args>(record, command);
    // A failed ASSERT only returns from this function, which is why it has to return void; the
    // dereferences below depend on it.
    ASSERT_TRUE(args) << args.error();
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    // `if constexpr` is a statement and cannot stand in a fold expression, so each
                    // field is compared inside a lambda called on the spot.
                    const auto& value = (*args).*field.second;
                    using T = std::remove_cvref_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, Headers>) {
                        EXPECT_EQ(value, (Headers{{std::string("X-") + field.first, "header"}}))
                            << command << " " << field.first;
                    } else {
                        // T(...) builds the expected value for a plain std::string and for an
                        // optional one alike. A field of another type, such as a number, would
                        // need its own branch here and in the record above.
                        EXPECT_EQ(value, T(std::string("value of ") + field.first))
                            << command << " " << field.first;
                    }
                }(),
                ...);
        },
        Args::fields());
}

// This list is kept by hand: the fields inside a struct are followed automatically, but a new
// struct is not covered until it gets a line here.
TEST(ArgumentDecoding, EveryMemberOfEveryRecordArrives) {
    expect_every_member_arrives<HttpRequestArgs>("http_request");
    expect_every_member_arrives<StreamSseArgs>("stream_sse");
    expect_every_member_arrives<StreamCancelArgs>("stream_cancel");
    expect_every_member_arrives<SaveTextArgs>("save_text");
    expect_every_member_arrives<SaveResultArgs>("save_result");
    expect_every_member_arrives<RootArgs>("results_dir");
    expect_every_member_arrives<PickFolderArgs>("pick_folder");
    expect_every_member_arrives<ReadResultArgs>("read_result");
    expect_every_member_arrives<SearchResultsArgs>("search_results");
    expect_every_member_arrives<OpenExternalArgs>("open_external");
    expect_every_member_arrives<ProtectSecretArgs>("protect_secret");
    expect_every_member_arrives<RecoverSecretArgs>("recover_secret");
}

// How one pair of optional fields is sent and what must arrive. The JSON side tells three states
// apart (no key, null, text), while the decoded side has only two, as a missing key and null both
// become nullopt.
struct OptionalCase {
    std::string label;
    friend std::ostream& operator<<(std::ostream& os, const OptionalCase& c) {
        return os << c.label;
    }
    json body; // kAbsent: not in the record
    json proxy;
    std::optional<std::string> expected_body;
    std::optional<std::string> expected_proxy;
};

class OptionalTexts : public ::testing::TestWithParam<OptionalCase> {};

TEST_P(OptionalTexts, AreNullWhenMissingOrNullAndKeptOtherwise) {
    const OptionalCase& c = GetParam();
    json record = {{"method", "GET"}, {"url", "u"}, {"headers", kHeaders}};
    // A discarded value is the mark for "leave the key out"; storing it in the record would not do
    // that.
    if (!c.body.is_discarded()) {
        record["body"] = c.body;
    }
    if (!c.proxy.is_discarded()) {
        record["proxy"] = c.proxy;
    }
    auto args = decode_args<HttpRequestArgs>(record, "http_request");
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(args->body, c.expected_body);
    EXPECT_EQ(args->proxy, c.expected_proxy);
    EXPECT_EQ(args->headers, (Headers{{"Accept", "text/event-stream"}}));
}

// Null cannot serve as the mark for a missing key, because null is itself one of the cases. A
// discarded value is what the JSON library uses for a failed parse, so it never stands for real
// data.
const json kAbsent = json(json::value_t::discarded);

// The empty_texts row guards the border case: "" is a text the page chose to send and must arrive
// as a present, empty value, not as nullopt.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionalTexts,
    ::testing::Values(OptionalCase{"missing", kAbsent, kAbsent, std::nullopt, std::nullopt},
                      OptionalCase{"null", nullptr, nullptr, std::nullopt, std::nullopt},
                      OptionalCase{"empty_texts", "", "", "", ""},
                      OptionalCase{"texts", "{\"a\":1}", "socks5h://127.0.0.1:1080", "{\"a\":1}",
                                   "socks5h://127.0.0.1:1080"}),
    [](const auto& info) { return info.param.label; });

// Seams that record what the commands were given, or throw.
class RecordingProtector final : public SecretProtector {
public:
    // The throw comes before the text is recorded, so `given` stays empty whenever protect fails
    // or is never reached.
    std::expected<std::string, std::string> protect(std::string_view plain) override {
        if (throws) {
            throw std::runtime_error("protector lost");
        }
        given = plain;
        return "qmk1:stored";
    }
    std::expected<std::optional<std::string>, std::string> recover(std::string_view) override {
        return std::nullopt;
    }
    std::string given;
    bool throws = false;
};

class ThrowingDialogs final : public Dialogs {
public:
    std::optional<std::string> pick_folder(const std::string&) override {
        throw std::runtime_error("dialog lost");
    }
    std::optional<std::string> save_file(const SaveDialogSpec&) override {
        throw std::runtime_error("dialog lost");
    }
};

// The whole path of an invocation from the page: name and record text in, one answer out.
struct Dispatcher {
    AppState state;
    NullEvents events;
    ThrowingDialogs dialogs;
    NullOpener opener;
    AppPaths paths;
    RecordingProtector protector;
    // Passes the protector as a sixth argument, which Harness leaves out, so that tests can see
    // what a command handed to it. workers is declared last and so destroyed first, while the
    // context and the seams still exist.
    CommandContext ctx{state, events, dialogs, opener, paths, protector};
    CommandWorkers workers;

    CommandResult call(std::string_view name, std::string_view record) {
        // Blocks until the answer has come, so a test can look at the result and at the protector
        // right after the call.
        return testing::dispatch_and_wait(name, record, ctx, workers);
    }
};

struct SurrogateCase {
    std::string label;
    friend std::ostream& operator<<(std::ostream& os, const SurrogateCase& c) {
        return os << c.label;
    }
    std::string escaped; // the text as the page's JSON.stringify writes it
    std::string read;    // the text the command gets
};

class LoneSurrogates : public ::testing::TestWithParam<SurrogateCase> {};

TEST_P(LoneSurrogates, ReadAsTextWithTheReplacementCharacter) {
    Dispatcher d;
    // The escape is spliced into the record as raw text, so the parser under test sees exactly the
    // characters given in the table. protect_secret serves as the probe because the protector
    // keeps the plain text it received.
    auto result = d.call("protect_secret", R"({"plain":")" + GetParam().escaped + R"("})");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(d.protector.given, GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoneSurrogates,
    ::testing::Values(SurrogateCase{"high_half_at_the_end", R"(key\ud83d)", "key\uFFFD"},
                      SurrogateCase{"low_half_alone", R"(a\uDE00b)", "a\uFFFDb"},
                      SurrogateCase{"high_half_before_a_letter", R"(\ud83d\u0041)", "\uFFFDA"},
                      SurrogateCase{"two_high_halves", R"(\ud83d\ud83d\ude00)", "\uFFFD\U0001F600"},
                      SurrogateCase{"whole_pair_kept", R"(\ud83d\ude00)", "\U0001F600"},
                      SurrogateCase{"escaped_backslash_is_no_escape", R"(\\ud83d)", R"(\ud83d)"},
                      SurrogateCase{"other_escapes_kept", R"(\"\n\u4e2d)", "\"\n\u4e2d"}),
    [](const auto& info) { return info.param.label; });

TEST(LoneSurrogatesThroughCommands, SaveResultWritesTheTextWithTheReplacementCharacter) {
    Dispatcher d;
    testing::TempDir root;
    const json record = {
        {"root", root.text()}, {"day", "2026-03-07"}, {"name", "half"}, {"metaJson", "{}"}};
    std::string text = record.dump();
    text.insert(text.size() - 1, R"(,"content":"第一行\n半个表情\ud83d")");
    auto result = d.call("save_result", text);
    ASSERT_TRUE(result) << result.error();
    // Compares the file's bytes, where U+FFFD must appear in its UTF-8 form and the \n escape as a
    // real line break.
    EXPECT_EQ(testing::read_bytes((*result)["text_path"].get<std::string>()),
              "第一行\n半个表情\uFFFD");
}

TEST(LoneSurrogatesThroughCommands, HttpRequestReadsTheMethodWithTheReplacementCharacter) {
    Dispatcher d;
    // The method is refused before anything is sent, and quoted as it was read.
    auto result = d.call("http_request",
                         R"({"method":"GE\udc00T","url":"http://127.0.0.1:9/","headers":{}})");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "不支持的HTTP方法：GE\uFFFDT");
}

TEST(Dispatch, ARecordThatIsNotJsonHasItsOwnText) {
    Dispatcher d;
    // The record is cut off inside a string. It is 26 bytes long, with the last quote at byte 25
    // and the letter a at 26, so the parser reports byte 27, one past the end.
    auto result = d.call("save_result", R"({"root":"x", "content": "a)");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "invalid args for command `save_result`: the argument record is not JSON (at byte "
              "27)");
}

TEST(Dispatch, AnUnknownNameIsNotFound) {
    Dispatcher d;
    // The same wrong-case name as in the lookup test, here sent through dispatch: it must still
    // produce an answer, or the page would wait for one forever.
    auto result = d.call("Results_dir", "{}");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "command Results_dir not found");
}

struct LostCase {
    std::string label;
    friend std::ostream& operator<<(std::ostream& os, const LostCase& c) { return os << c.label; }
    std::string command;
    std::string record;
    std::string error;
};

class LostTasks : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostTasks, CarryTheCommandsTaskFailurePrefix) {
    Dispatcher d;
    // Set for every row, though only protect_secret reaches the protector; the two dialog rows
    // throw from ThrowingDialogs. In each case the exception must come back as an ordinary error,
    // made of the command's own prefix and the exception's text.
    d.protector.throws = true;
    auto result = d.call(GetParam().command, GetParam().record);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LostTasks,
    ::testing::Values(LostCase{"pick_folder", "pick_folder", R"({"title":"t"})",
                               "打开文件夹选择器失败：dialog lost"},
                      LostCase{"save_text", "save_text", R"({"defaultName":"a","content":""})",
                               "保存任务失败：dialog lost"},
                      LostCase{"protect_secret", "protect_secret", R"({"plain":"k"})",
                               "密钥保护任务失败：protector lost"}),
    [](const auto& info) { return info.param.label; });

// Takes the place of the function that starts threads and fails the way std::thread does when the
// system has none left: with a std::system_error.
std::thread no_thread(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(Dispatch, NoThreadForACommandIsItsTaskFailure) {
    Dispatcher d;
    CommandWorkers starved(2, no_thread);
    // The command table gives these two different places to run, stream_sse its own thread and
    // protect_secret a local worker, so both ways of starting a thread are made to fail.
    for (const auto& [name, record, prefix] :
         {std::tuple<std::string, std::string, std::string>{
              "stream_sse", R"({"id":"s","url":"http://127.0.0.1:9/","headers":{},"body":""})",
              "流任务失败："},
          {"protect_secret", R"({"plain":"k"})", "密钥保护任务失败："}}) {
        std::optional<CommandResult> answer;
        dispatch(name, record, d.ctx, starved, [&](CommandResult r) { answer = std::move(r); });
        // Nothing waits between dispatch and this check, so an answer sent later from elsewhere
        // would be missed. That also makes it fine for the callback to capture `answer` by
        // reference.
        ASSERT_TRUE(answer) << "answered at once, on the calling thread";
        ASSERT_FALSE(*answer);
        // The part after the prefix is the system's own wording for the error code thrown above.
        EXPECT_EQ(answer->error(), prefix + "Resource temporarily unavailable");
    }
    // The command must not have run on the calling thread as a fallback: the protector was never
    // given the text.
    EXPECT_TRUE(d.protector.given.empty());
}

} // namespace
} // namespace quillmere
