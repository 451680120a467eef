#include "host.h"

#include <QMetaObject>

#include <nlohmann/json.hpp>

#include "bridge/dispatch.h"

namespace quillmere::shell {
namespace {

template <class Json> QString json_text(const Json& value) {
    // Invalid UTF-8 never reaches the page as an exception; it becomes U+FFFD.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

Host::Host(CommandContext& context, ThreadPerTask& tasks, QObject* parent)
    : QObject(parent), context_(context), tasks_(tasks) {}

void Host::invoke(int callId, const QString& name, const QString& argsJson) {
    const std::string command_name = name.toStdString();
    const Command* command = find_command(command_name);
    if (command == nullptr) {
        Q_EMIT answered(callId, false, json_text(nlohmann::json(command_not_found(command_name))));
        return;
    }
    // A record that is not JSON decodes like an empty one: its arguments are reported missing.
    nlohmann::json args = nlohmann::json::parse(argsJson.toStdString(), nullptr, false);
    if (args.is_discarded()) {
        args = nlohmann::json::object();
    }
    auto answer = [this, callId](const CommandResult& result) {
        if (result) {
            Q_EMIT answered(callId, true, json_text(*result));
        } else {
            Q_EMIT answered(callId, false, json_text(nlohmann::json(result.error())));
        }
    };
    if (command->runs == Runs::in_dispatch) {
        answer(run_command(*command, args, context_));
        return;
    }
    tasks_.spawn([this, command, args = std::move(args), answer] {
        CommandResult result = run_command(*command, args, context_);
        QMetaObject::invokeMethod(
            this, [answer, result = std::move(result)] { answer(result); }, Qt::QueuedConnection);
    });
}

void HostEvents::emit(std::string_view name, const nlohmann::ordered_json& payload) {
    Host* host = host_.load();
    if (host == nullptr) {
        return;
    }
    QString event_name = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QString text = json_text(payload);
    QMetaObject::invokeMethod(
        host, [host, event_name, text] { Q_EMIT host->pushed(event_name, text); },
        Qt::QueuedConnection);
}

} // namespace quillmere::shell
