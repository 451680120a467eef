/*
 * Carries a call from the page, a name and a JSON text, to the function that does the work, and
 * its outcome back to the answer callback. dispatch() looks up the row in the table, parses the
 * record and chooses the thread; run_command() then calls the row's handler, an instance of
 * route() that decodes the arguments, runs the command and converts its result to JSON. Errors
 * travel as text in the expected, and exceptions from a handler are turned into such text as well.
 * Work on other threads uses the context by reference, so the context must outlive it.
 */
#include "bridge/dispatch.h"

#include <algorithm>
#include <exception>

#include "bridge/args.h"
#include "dialogs/commands.h"
#include "drafts/commands.h"
#include "links/commands.h"
#include "manuscript/commands.h"
#include "net/commands.h"
#include "results/commands.h"
#include "results/shelf.h"
#include "secrets/commands.h"
#include "textfile/commands.h"
#include "update/commands.h"
#include "window/commands.h"

namespace quillmere {
namespace {

using nlohmann::json;
using Out = nlohmann::ordered_json;

// False for every type but std::optional, for which the next line specialises it; to_result
// chooses its conversion by it.
template <class T> constexpr bool is_optional = false;
template <class T> constexpr bool is_optional<std::optional<T>> = true;

template <class T> CommandResult to_result(std::expected<T, std::string> r) {
    if (!r) {
        return std::unexpected(std::move(r).error());
    }
    // Decided at compile time, since the double dereference would not compile for most other
    // types. The first star opens the expected, the second the optional; an empty optional is a
    // success with null, not an error.
    if constexpr (is_optional<T>) {
        return *r ? Out(**r) : Out(nullptr);
    } else {
        return Out(*r);
    }
}

// Success without a value answers null. For a void result this plain overload wins over the
// template, whose body could not build JSON from nothing.
CommandResult to_result(std::expected<void, std::string> r) {
    if (!r) {
        return std::unexpected(std::move(r).error());
    }
    return Out(nullptr);
}

// Decodes the record into the command's argument struct and runs the command on it with the
// seams it takes from the context.
template <class Args, auto run>
CommandResult route(std::string_view name, const json& record, CommandContext& ctx) {
    // The argument type and the command are template parameters, so each instance is an ordinary
    // function whose address fits CommandHandler. A decoding fault returns here, before the
    // command has had any effect.
    auto args = decode_args<Args>(record, name);
    if (!args) {
        return std::unexpected(std::move(args).error());
    }
    return to_result(run(*args, ctx));
}

using Ctx = CommandContext;

// Each row gives the name, the place to run, the prefix for lost work and the handler. The lambdas
// capture nothing, as a template argument requires, and pick from the context just what their
// command needs. Rows run in dispatch have an empty prefix, so an exception's text stands alone
// there. Some argument types serve several rows: a change to RootArgs reaches results_dir,
// open_results_dir, list_results and empty_trash, and one to ReadResultArgs reaches read_result
// and remove_result.
constexpr Command kCommands[] = {
    {"http_request", Runs::network, "请求任务失败：",
     route<HttpRequestArgs,
           [](const HttpRequestArgs& a, Ctx& c) { return http_request(a, c.state.requests); }>},
    {"stream_sse", Runs::own_thread, "流任务失败：",
     route<StreamSseArgs,
           [](const StreamSseArgs& a, Ctx& c) { return stream_sse(a, c.state, c.events); }>},
    {"stream_cancel", Runs::local, "取消任务失败：",
     route<StreamCancelArgs,
           [](const StreamCancelArgs& a, Ctx& c) { return stream_cancel(a, c.state); }>},
    {"save_text", Runs::dialog, "保存任务失败：",
     route<SaveTextArgs, [](const SaveTextArgs& a, Ctx& c) { return save_text(a, c.dialogs); }>},
    {"save_result", Runs::local, "保存任务失败：",
     route<SaveResultArgs,
           [](const SaveResultArgs& a, Ctx& c) { return save_result(a, c.paths); }>},
    {"results_dir", Runs::in_dispatch, "",
     route<RootArgs, [](const RootArgs& a, Ctx& c) { return results_dir(a, c.paths); }>},
    {"open_results_dir", Runs::local, "打开目录任务失败：",
     route<RootArgs,
           [](const RootArgs& a, Ctx& c) { return open_results_dir(a, c.paths, c.opener); }>},
    {"pick_folder", Runs::dialog, "打开文件夹选择器失败：",
     route<PickFolderArgs,
           [](const PickFolderArgs& a, Ctx& c) { return pick_folder(a, c.dialogs); }>},
    {"list_results", Runs::local, "扫描成果失败：",
     route<RootArgs, [](const RootArgs& a, Ctx& c) { return list_results(a, c.paths); }>},
    {"read_result", Runs::local, "读取成果失败：",
     route<ReadResultArgs,
           [](const ReadResultArgs& a, Ctx& c) { return read_result(a, c.paths); }>},
    {"open_external", Runs::local, "打开浏览器失败：",
     route<OpenExternalArgs,
           [](const OpenExternalArgs& a, Ctx& c) { return open_external(a, c.opener); }>},
    {"protect_secret", Runs::local, "密钥保护任务失败：",
     route<ProtectSecretArgs,
           [](const ProtectSecretArgs& a, Ctx& c) { return protect_secret(a, c.secrets); }>},
    {"recover_secret", Runs::local, "密钥恢复任务失败：",
     route<RecoverSecretArgs,
           [](const RecoverSecretArgs& a, Ctx& c) { return recover_secret(a, c.secrets); }>},
    {"update_check", Runs::network, "检查更新任务失败：",
     route<update::UpdateCheckArgs,
           [](const update::UpdateCheckArgs& a, Ctx& c) {
               // The settings come from the program and are passed apart from the page's
               // arguments. The pending update is the same object that update_install receives,
               // which links the two calls.
               return update::update_check(a, c.pending_update, update::built_in_update_settings());
           }>},
    {"update_install", Runs::own_thread, "安装更新任务失败：",
     route<update::UpdateInstallArgs,
           [](const update::UpdateInstallArgs& a, Ctx& c) {
               return update::update_install(a, c.pending_update,
                                             update::built_in_update_settings(), c.paths.executable,
                                             c.events);
           }>},
    {"relaunch", Runs::in_dispatch, "",
     route<update::RelaunchArgs, [](const update::RelaunchArgs& a,
                                    Ctx& c) { return update::relaunch(a, c.relauncher); }>},
    {"search_results", Runs::local, "搜索任务失败：",
     route<SearchResultsArgs,
           [](const SearchResultsArgs& a, Ctx& c) {
               return search_results(a, c.paths, c.state, c.events);
           }>},
    {"set_result_title", Runs::local, "命名任务失败：",
     route<SetResultTitleArgs,
           [](const SetResultTitleArgs& a, Ctx& c) { return set_result_title(a, c.paths); }>},
    {"remove_result", Runs::local, "移除任务失败：",
     route<ReadResultArgs,
           [](const ReadResultArgs& a, Ctx& c) { return remove_result(a, c.paths); }>},
    {"restore_result", Runs::local, "恢复任务失败：",
     route<RestoreResultArgs,
           [](const RestoreResultArgs& a, Ctx& c) { return restore_result(a, c.paths); }>},
    {"empty_trash", Runs::local, "清空回收站任务失败：",
     route<RootArgs, [](const RootArgs& a, Ctx& c) { return empty_trash(a, c.paths); }>},
    {"open_manuscript", Runs::local, "打开书稿任务失败：",
     route<OpenManuscriptArgs,
           [](const OpenManuscriptArgs& a, Ctx&) { return open_manuscript(a); }>},
    {"accept_chapter", Runs::local, "采用任务失败：",
     route<AcceptChapterArgs, [](const AcceptChapterArgs& a, Ctx&) { return accept_chapter(a); }>},
    {"restore_chapter", Runs::local, "撤销采用任务失败：",
     route<RestoreChapterArgs,
           [](const RestoreChapterArgs& a, Ctx&) { return restore_chapter(a); }>},
    {"pick_text_file", Runs::dialog, "打开文件选择器失败：",
     route<PickTextFileArgs,
           [](const PickTextFileArgs& a, Ctx& c) { return pick_text_file(a, c.dialogs); }>},
    {"close_ready", Runs::in_dispatch, "",
     route<CloseReadyArgs,
           [](const CloseReadyArgs& a, Ctx& c) { return close_ready(a, c.close_replies); }>},
    {"copy_text", Runs::in_dispatch, "",
     route<CopyTextArgs, [](const CopyTextArgs& a, Ctx& c) { return copy_text(a, c.clipboard); }>},
    {"open_text_file", Runs::dialog, "读入文件任务失败：",
     route<OpenTextFileArgs,
           [](const OpenTextFileArgs& a, Ctx& c) { return open_text_file(a, c.dialogs); }>},
    {"read_dropped_file", Runs::local, "读入文件任务失败：",
     route<ReadDroppedFileArgs,
           [](const ReadDroppedFileArgs& a, Ctx&) { return read_dropped_file(a); }>},
    {"save_draft", Runs::local, "保存草稿任务失败：",
     route<Draft, [](const Draft& a, Ctx& c) { return save_draft(a, c.paths); }>},
    {"load_draft", Runs::local, "读取草稿任务失败：",
     route<LoadDraftArgs, [](const LoadDraftArgs& a, Ctx& c) { return load_draft(a, c.paths); }>},
};

} // namespace

// The view stays valid for the whole run, because the table is a constant with static lifetime.
std::span<const Command> commands() {
    return kCommands;
}

// Walks the table and returns the first row with that name, so names must be unique. The pointer
// leads into the constant table, which is why queued work can keep it.
const Command* find_command(std::string_view name) {
    const auto* it = std::ranges::find(kCommands, name, &Command::name);
    return it == std::end(kCommands) ? nullptr : it;
}

std::string command_not_found(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

CommandResult run_command(const Command& command, const nlohmann::json& args, CommandContext& ctx) {
    // Only exceptions get the prefix; errors the handler returns pass unchanged. If save_text
    // throws, the page reads 保存任务失败： followed by the exception's own text. The second catch takes
    // whatever is not a std::exception.
    try {
        return command.handler(command.name, args, ctx);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(command.lost_prefix) + e.what());
    } catch (...) {
        return std::unexpected(std::string(command.lost_prefix) + "unknown failure");
    }
}

void dispatch(std::string_view name, std::string_view record, CommandContext& ctx,
              CommandWorkers& workers, const Answer& answer) {
    const Command* command = find_command(name);
    if (command == nullptr) {
        answer(std::unexpected(command_not_found(name)));
        return;
    }
    // Parsed on the calling thread before any worker is asked for, so a record that is not JSON
    // never takes up a thread. The member checks come later, in route(), wherever the command
    // runs.
    auto args = read_arg_record(record, command->name);
    if (!args) {
        answer(std::unexpected(std::move(args).error()));
        return;
    }
    if (command->runs == Runs::in_dispatch) {
        answer(run_command(*command, *args, ctx));
        return;
    }
    // The work may start after this call has returned, so it owns the parsed arguments and a copy
    // of the callback. The text views are not captured, as they may be gone by then; the context
    // is held by reference.
    auto work = [command, args = std::move(*args), &ctx, answer] {
        answer(run_command(*command, args, ctx));
    };
    // A lambda called on the spot, so that the switch yields one value. The default serves dialog
    // and own_thread, which both get a thread of their own; in_dispatch has already returned
    // above.
    auto started = [&] {
        switch (command->runs) {
        case Runs::local:
            return workers.run_short(std::move(work), Lane::local);
        case Runs::network:
            return workers.run_short(std::move(work), Lane::network);
        default:
            return workers.run_long(std::move(work));
        }
    }();
    // The work was given a copy of the callback, so the caller's is still usable here. The reason
    // is put behind the same prefix that an exception gets.
    if (!started) {
        answer(std::unexpected(std::string(command->lost_prefix) + started.error()));
    }
}

} // namespace quillmere
