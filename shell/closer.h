#pragma once
// Closing the window: the page is asked first (event "close-requested", answered by the command
// close_ready) to stop and save a run that streams and to write its draft, within a bound.
#include <optional>
#include <string>

#include <QTimer>
#include <QWidget>

#include "net/app_state.h"
#include "platform/seams.h"
#include "window/close_guard.h"
#include "window/seams.h"

namespace quillmere::shell {

class WindowCloser final : public CloseReplies {
public:
    WindowCloser(AppState& state, EventSink& events);

    void attach(QWidget* window);
    // From the window's close event: whether it may close now.
    bool may_close();
    // SIGTERM or SIGINT: closes as the close button does, but past the bound it quits rather
    // than wait for someone to answer a question (the session is ending).
    void close_for_signal();
    void close_ready(const std::optional<std::string>& error) override;

private:
    void expired();
    void close_for_good();

    AppState& state_;
    EventSink& events_;
    QWidget* window_ = nullptr;
    CloseGuard guard_;
    QTimer bound_;
    bool signalled_ = false;
    bool closing_ = false;
};

} // namespace quillmere::shell
