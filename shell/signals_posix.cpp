/*
 * Turns SIGTERM and SIGINT into an ordinary call on the event loop, carried by a socket pair. A
 * notifier on the reading end runs the stored action, or quits the application while none is set.
 * The pair is made before the handlers are installed, so a signal does not meet descriptors that
 * are still -1.
 */
#include "signals.h"

#include <csignal>
#include <cstring>
#include <string>
#include <utility>

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include "startup_error.h"

namespace quillmere::shell {
namespace {

// The handler only writes a byte; the event loop reads it and quits.
int g_signal_pipe[2] = {-1, -1};
std::function<void()> g_action;

// Runs in signal context, where write is allowed but Qt calls and g_action are not.
void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &byte, 1);
}

} // namespace

void quit_on_signals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_pipe) != 0) {
        throw StartupError("signal pipe: " + std::string(std::strerror(errno)));
    }
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        [[maybe_unused]] auto n = ::read(g_signal_pipe[0], &byte, 1);
        if (g_action) {
            g_action();
        } else {
            app.quit();
        }
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void on_signals(std::function<void()> action) {
    g_action = std::move(action);
}

} // namespace quillmere::shell
