/*
 * Runs the copy_text and close_ready commands by name with JSON arguments and checks both the
 * result and what reached the recording clipboard and close replies. Most calls go through
 * CommandHarness; one test builds its own context to leave the clipboard out.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_harness.h"

namespace quillmere {
namespace {

using nlohmann::json;
using testing::CommandHarness;

TEST(CopyText, PutsTheWholeTextOnTheClipboardAndPassesItsFailureOn) {
    CommandHarness h;
    // Emoji, CJK Extension B and a text far beyond a line: copied byte for byte.
    const std::string text = "第一行\n𠀀𪚥 😀\n" + std::string(200000, 'x');
    EXPECT_EQ(h.call("copy_text", json{{"text", text}}), CommandResult(nullptr));
    ASSERT_EQ(h.clipboard.copied.size(), 1u);
    EXPECT_EQ(h.clipboard.copied[0], text);

    h.clipboard.failure = "剪贴板被占用";
    EXPECT_EQ(h.call("copy_text", json{{"text", "x"}}),
              std::unexpected(std::string("剪贴板被占用")));
    // The clipboard failure set above is still in force, yet the argument error comes back, so a
    // missing key is reported ahead of it.
    EXPECT_EQ(
        h.call("copy_text", json::object()).error(),
        "invalid args `text` for command `copy_text`: command copy_text missing required key text");
}

TEST(CopyText, WithoutAWindowSaysThereIsNoClipboard) {
    AppState state;
    testing::RecordingEvents events;
    testing::ScriptedDialogs dialogs;
    testing::RecordingOpener opener;
    AppPaths paths;
    // Built by hand from five members, with no clipboard among them.
    CommandContext ctx{state, events, dialogs, opener, paths};
    const Command* command = find_command("copy_text");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(run_command(*command, json{{"text", "x"}}, ctx),
              std::unexpected(std::string("无法复制：没有可用的剪贴板")));
}

TEST(CloseReady, HandsThePagesAnswerToTheWindow) {
    CommandHarness h;
    EXPECT_EQ(h.call("close_ready", json{{"error", nullptr}}), CommandResult(nullptr));
    // A missing error key counts as null, that is, as a successful save.
    EXPECT_EQ(h.call("close_ready", json::object()), CommandResult(nullptr));
    EXPECT_EQ(
        h.call("close_ready", json{{"error", "保存失败（/out/x.txt）：No space left on device"}}),
        CommandResult(nullptr));
    // A number is refused; rfind with position 0 tests for a prefix only. This fourth call leaves
    // no reply behind, hence the three below.
    EXPECT_EQ(h.call("close_ready", json{{"error", 3}}).error().rfind("invalid args `error`", 0),
              0u);
    ASSERT_EQ(h.close_replies.replies.size(), 3u);
    EXPECT_EQ(h.close_replies.replies[0], std::nullopt);
    EXPECT_EQ(h.close_replies.replies[1], std::nullopt);
    EXPECT_EQ(h.close_replies.replies[2], "保存失败（/out/x.txt）：No space left on device");
}

} // namespace
} // namespace quillmere
