#pragma once
// The object the page talks to over Qt WebChannel. The injected bridge script turns its
// invoke/answered/pushed members into window.quillBridge's invoke and listen.
#include <atomic>

#include <QObject>
#include <QString>

#include "bridge/context.h"
#include "bridge/workers.h"

namespace quillmere::shell {

class Host final : public QObject {
    Q_OBJECT
public:
    Host(CommandContext& context, CommandWorkers& workers, QObject* parent = nullptr);

    // Runs one command; the answer comes back as answered(callId, ok, JSON text).
    Q_INVOKABLE void invoke(int callId, const QString& name, const QString& argsJson);

Q_SIGNALS:
    void answered(int callId, bool ok, const QString& payload);
    void pushed(const QString& name, const QString& payload);
    // An "sse-chunk" event with its two members as they are, not as a JSON payload.
    void chunked(const QString& id, const QString& chunk);

private:
    CommandContext& context_;
    CommandWorkers& workers_;
};

// Events from any thread reach the page in the order they were emitted, queued through Host.
// Their texts are made on the emitting thread; the window's thread only hands them on.
class HostEvents final : public EventSink {
public:
    void attach(Host* host) { host_.store(host); }
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override;
    void emit_chunk(std::string_view id, std::string_view chunk) override;

private:
    std::atomic<Host*> host_{nullptr};
};

} // namespace quillmere::shell
