#include "bridge/dispatch.h"

#include <algorithm>
#include <exception>

#include "bridge/commands.h"
#include "links/commands.h"
#include "net/commands.h"
#include "results/commands.h"
#include "secrets/commands.h"
#include "update/commands.h"

namespace quillmere {
namespace {

using nlohmann::json;
using Out = nlohmann::ordered_json;

// Chains the decoding of arguments in table order: the first fault is the answer.
#define QM_TRY(var, expr)                                                                          \
    auto var = (expr);                                                                             \
    if (!var) {                                                                                    \
        return std::unexpected(std::move(var).error());                                            \
    }

template <class T> constexpr bool is_optional = false;
template <class T> constexpr bool is_optional<std::optional<T>> = true;

template <class T> CommandResult to_result(std::expected<T, std::string> r) {
    if (!r) {
        return std::unexpected(std::move(r).error());
    }
    if constexpr (is_optional<T>) {
        return *r ? Out(**r) : Out(nullptr);
    } else {
        return Out(*r);
    }
}

CommandResult to_result(std::expected<void, std::string> r) {
    if (!r) {
        return std::unexpected(std::move(r).error());
    }
    return Out(nullptr);
}

CommandResult do_http_request(const json& a, CommandContext&) {
    ArgReader r(a, "http_request");
    QM_TRY(method, r.text("method"));
    QM_TRY(url, r.text("url"));
    QM_TRY(headers, r.headers("headers"));
    QM_TRY(body, r.text_or_null("body"));
    QM_TRY(proxy, r.text_or_null("proxy"));
    return to_result(http_request({*method, *url, *headers, *body, *proxy}));
}

CommandResult do_stream_sse(const json& a, CommandContext& ctx) {
    ArgReader r(a, "stream_sse");
    QM_TRY(id, r.text("id"));
    QM_TRY(url, r.text("url"));
    QM_TRY(headers, r.headers("headers"));
    QM_TRY(body, r.text("body"));
    QM_TRY(proxy, r.text_or_null("proxy"));
    return to_result(stream_sse({*id, *url, *headers, *body, *proxy}, ctx.state, ctx.events));
}

CommandResult do_stream_cancel(const json& a, CommandContext& ctx) {
    ArgReader r(a, "stream_cancel");
    QM_TRY(id, r.text("id"));
    return to_result(stream_cancel({*id}, ctx.state));
}

CommandResult do_save_text(const json& a, CommandContext& ctx) {
    ArgReader r(a, "save_text");
    QM_TRY(name, r.text("defaultName"));
    QM_TRY(content, r.text("content"));
    return to_result(save_text({*name, *content}, ctx.dialogs));
}

CommandResult do_save_result(const json& a, CommandContext& ctx) {
    ArgReader r(a, "save_result");
    QM_TRY(root, r.text("root"));
    QM_TRY(day, r.text("day"));
    QM_TRY(name, r.text("name"));
    QM_TRY(content, r.text("content"));
    QM_TRY(meta, r.text("metaJson"));
    return to_result(save_result({*root, *day, *name, *content, *meta}, ctx.paths));
}

CommandResult do_results_dir(const json& a, CommandContext& ctx) {
    ArgReader r(a, "results_dir");
    QM_TRY(root, r.text("root"));
    return to_result(results_dir({*root}, ctx.paths));
}

CommandResult do_open_results_dir(const json& a, CommandContext& ctx) {
    ArgReader r(a, "open_results_dir");
    QM_TRY(root, r.text("root"));
    return to_result(open_results_dir({*root}, ctx.paths, ctx.opener));
}

CommandResult do_pick_folder(const json& a, CommandContext& ctx) {
    ArgReader r(a, "pick_folder");
    QM_TRY(title, r.text("title"));
    return to_result(pick_folder({*title}, ctx.dialogs));
}

CommandResult do_list_results(const json& a, CommandContext& ctx) {
    ArgReader r(a, "list_results");
    QM_TRY(root, r.text("root"));
    return to_result(list_results({*root}, ctx.paths));
}

CommandResult do_read_result(const json& a, CommandContext& ctx) {
    ArgReader r(a, "read_result");
    QM_TRY(root, r.text("root"));
    QM_TRY(day, r.text("day"));
    QM_TRY(name, r.text("name"));
    return to_result(read_result({*root, *day, *name}, ctx.paths));
}

CommandResult do_open_external(const json& a, CommandContext& ctx) {
    ArgReader r(a, "open_external");
    QM_TRY(url, r.text("url"));
    return to_result(open_external({*url}, ctx.opener));
}

CommandResult do_protect_secret(const json& a, CommandContext&) {
    ArgReader r(a, "protect_secret");
    QM_TRY(plain, r.text("plain"));
    return to_result(protect_secret({*plain}));
}

CommandResult do_recover_secret(const json& a, CommandContext&) {
    ArgReader r(a, "recover_secret");
    QM_TRY(stored, r.text("stored"));
    return to_result(recover_secret({*stored}));
}

CommandResult do_update_check(const json&, CommandContext& ctx) {
    return to_result(update::update_check(ctx.state.pending_update, update::built_in_update_settings()));
}

CommandResult do_update_install(const json&, CommandContext& ctx) {
    return to_result(update::update_install(ctx.state.pending_update, update::built_in_update_settings(),
                                            ctx.paths.executable, ctx.events));
}

CommandResult do_relaunch(const json&, CommandContext& ctx) {
    return to_result(ctx.relauncher.relaunch());
}

#undef QM_TRY

constexpr Command kCommands[] = {
    {"http_request", Runs::task, "请求任务失败：", do_http_request},
    {"stream_sse", Runs::task, "流任务失败：", do_stream_sse},
    {"stream_cancel", Runs::task, "取消任务失败：", do_stream_cancel},
    {"save_text", Runs::task, "保存任务失败：", do_save_text},
    {"save_result", Runs::task, "保存任务失败：", do_save_result},
    {"results_dir", Runs::in_dispatch, "", do_results_dir},
    {"open_results_dir", Runs::task, "打开目录任务失败：", do_open_results_dir},
    {"pick_folder", Runs::task, "打开文件夹选择器失败：", do_pick_folder},
    {"list_results", Runs::task, "扫描成果失败：", do_list_results},
    {"read_result", Runs::task, "读取成果失败：", do_read_result},
    {"open_external", Runs::in_dispatch, "", do_open_external},
    {"protect_secret", Runs::task, "密钥保护任务失败：", do_protect_secret},
    {"recover_secret", Runs::task, "密钥恢复任务失败：", do_recover_secret},
    {"update_check", Runs::task, "检查更新任务失败：", do_update_check},
    {"update_install", Runs::task, "安装更新任务失败：", do_update_install},
    {"relaunch", Runs::in_dispatch, "", do_relaunch},
};

} // namespace

std::span<const Command> commands() {
    return kCommands;
}

const Command* find_command(std::string_view name) {
    const auto* it = std::ranges::find(kCommands, name, &Command::name);
    return it == std::end(kCommands) ? nullptr : it;
}

std::string command_not_found(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

CommandResult run_command(const Command& command, const nlohmann::json& args, CommandContext& ctx) {
    try {
        return command.handler(args, ctx);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(command.lost_prefix) + e.what());
    } catch (...) {
        return std::unexpected(std::string(command.lost_prefix) + "unknown failure");
    }
}

} // namespace quillmere
