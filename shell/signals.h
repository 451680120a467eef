#pragma once
// SIGTERM and SIGINT (on Windows the console's control events and the end of the session) quit
// the event loop, so the page's storage is written out on the way.
#include <QApplication>

namespace quillmere::shell {

void quit_on_signals(QApplication& app);

} // namespace quillmere::shell
