#pragma once
// SIGTERM and SIGINT (on Windows the console's control events and the end of the session) quit
// the event loop, so the page's storage is written out on the way.
#include <functional>

#include <QApplication>

namespace quillmere::shell {

void quit_on_signals(QApplication& app);

// What a signal does once the window is there instead of quitting at once.
void on_signals(std::function<void()> action);

} // namespace quillmere::shell
