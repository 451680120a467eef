/*
 * Carries commands and events between the page and the C++ side as JSON text. Host::invoke hands a
 * command to dispatch and sends the result back as the answered signal, while HostEvents turns
 * emitted events into the pushed and chunked signals. Every signal is emitted from a queued call
 * on Host's thread, whichever thread the result or event came from.
 */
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

Host::Host(CommandContext& context, CommandWorkers& workers, QObject* parent)
    : QObject(parent), context_(context), workers_(workers) {}

void Host::invoke(int callId, const QString& name, const QString& argsJson) {
    // Answers from workers reach the page on the window's thread, in the order they came.
    dispatch(name.toStdString(), argsJson.toStdString(), context_, workers_,
             [this, callId](CommandResult result) {
                 QMetaObject::invokeMethod(
                     this,
                     [this, callId, result = std::move(result)] {
                         // callId lets the page match an answer to its call. An error is sent as a
                         // JSON string, so the text no file arrives with its quotes, and the page
                         // can parse both outcomes alike.
                         if (result) {
                             Q_EMIT answered(callId, true, json_text(*result));
                         } else {
                             Q_EMIT answered(callId, false,
                                             json_text(nlohmann::json(result.error())));
                         }
                     },
                     Qt::QueuedConnection);
             });
}

void HostEvents::emit(std::string_view name, const nlohmann::ordered_json& payload) {
    Host* host = host_.load();
    if (host == nullptr) {
        return;
    }
    QString event_name = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QString text = json_text(payload);
    // Host is the context object of the queued call, so Qt discards calls still waiting when Host
    // is destroyed.
    QMetaObject::invokeMethod(
        host, [host, event_name, text] { Q_EMIT host->pushed(event_name, text); },
        Qt::QueuedConnection);
}

void HostEvents::emit_chunk(std::string_view id, std::string_view chunk) {
    Host* host = host_.load();
    if (host == nullptr) {
        return;
    }
    // The stream repairs its text into UTF-8 before it gets here.
    QString id_text = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
    QString text = QString::fromUtf8(chunk.data(), static_cast<qsizetype>(chunk.size()));
    QMetaObject::invokeMethod(
        host,
        [host, id_text = std::move(id_text), text = std::move(text)] {
            Q_EMIT host->chunked(id_text, text);
        },
        Qt::QueuedConnection);
}

} // namespace quillmere::shell
