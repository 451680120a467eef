// Windows has no SIGTERM: a console's Ctrl+C, Ctrl+Break and close, and the end of the session,
// come to a console control handler on a thread of its own. It asks the event loop to quit and,
// for the events after which Windows ends the process on return, waits until the loop has ended
// so the page's storage is written out first.
#include <windows.h>

#include <utility>

#include <QMetaObject>
#include <QPointer>

#include "signals.h"

namespace quillmere::shell {
namespace {

// Windows gives a handler about five seconds for a close, a logoff or a shutdown.
constexpr DWORD kWriteOutMs = 4000;

QPointer<QApplication> g_app;
HANDLE g_loop_ended = nullptr;
// Set on the window thread; read there too, from the queued call.
std::function<void()> g_action;

BOOL WINAPI on_console_event(DWORD event) {
    if (g_app.isNull()) {
        return FALSE;
    }
    QMetaObject::invokeMethod(
        g_app.data(),
        [] {
            if (g_action) {
                g_action();
            } else {
                QCoreApplication::quit();
            }
        },
        Qt::QueuedConnection);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        WaitForSingleObject(g_loop_ended, kWriteOutMs);
    }
    return TRUE;
}

} // namespace

void quit_on_signals(QApplication& app) {
    g_app = &app;
    g_loop_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { SetEvent(g_loop_ended); });
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void on_signals(std::function<void()> action) {
    g_action = std::move(action);
}

} // namespace quillmere::shell
