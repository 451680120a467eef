/*
 * Builds the whole application in one function and takes it down again in a fixed order. The
 * command context ties state, events, dialogs, clipboard and closer together; Host passes the
 * page's commands to it, and HostEvents carries events back. After the event loop ends, streams
 * and requests are aborted, then window and profile go, and only then may a new process start.
 * Failures thrown as exceptions on the way become a message on standard error and a fixed exit
 * status.
 */
#include "app.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QWebChannel>

#include "bridge/context.h"
#include "bridge/workers.h"
#include "clipboard.h"
#include "closer.h"
#include "dialogs.h"
#include "files/files.h"
#include "graphics.h"
#include "host.h"
#include "main_window.h"
#include "net/app_state.h"
#include "page_scheme.h"
#include "platform/system.h"
#include "process.h"
#include "profile.h"
#include "qt_text.h"
#include "quillmere/deployment.h"
#include "signals.h"
#include "startup_error.h"
#include "update/updater.h"

namespace quillmere::shell {
namespace {

constexpr int kStartupFailure = 101;
constexpr auto kShutdownGrace = std::chrono::seconds(3);

// Runs before QApplication is built, because Qt ends the process itself when no platform plugin
// can start, which run() could not catch. A variable set to an empty string counts as not set, and
// QT_QPA_PLATFORM alone is enough, for example "offscreen" on a machine without a display.
void require_display() {
    const bool has_platform = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    const bool has_display =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!has_platform && !has_display) {
        throw StartupError("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
                           "not set)");
    }
}

QUrl start_url() {
#if QUILLMERE_DEV_SERVER
    return QUrl(QStringLiteral("http://localhost:1422/"));
#else
    // Without the embedded page the window would open on nothing, so a build lacking it fails at
    // startup with a reason.
    if (!QFile::exists(QStringLiteral(":/page/index.html"))) {
        throw StartupError("the page is not embedded in this build");
    }
    return page_start_url();
#endif
}

int run_application(int argc, char** argv) {
    // Qt WebEngine wants custom schemes registered before the application object exists.
    register_page_scheme();
    require_display();

    QApplication::setApplicationName(qt_text(deployment::product_name));
    QApplication::setApplicationVersion(qt_text(deployment::version));
    QApplication::setOrganizationDomain(QStringLiteral("quillmere.com"));
    QGuiApplication::setDesktopFileName(qt_text(deployment::identifier));
    add_web_engine_flags();
    QApplication app(argc, argv);
    choose_quick_backend(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/shell/icon.png")));
    quit_on_signals(app);
    lock_web_profile();
    protect_key_in_page_storage();

    AppState state;
    HostEvents events;
    QtDialogs dialogs;
    std::unique_ptr<Opener> opener = make_system_opener();
    const AppPaths paths = system_app_paths();
    update::clear_stale_downloads(files::path_from_utf8(paths.executable));
    update::PendingUpdate pending_update;
    // The program's own name is left out: for "app --x y" the relauncher gets "--x" and "y".
    ShellRelauncher relauncher(paths.executable, std::vector<std::string>(argv + 1, argv + argc));
    QtClipboard clipboard;
    WindowCloser closer(state, events);
    CommandContext context{
        state,          events,     dialogs,   *opener, paths, system_secret_protector(),
        pending_update, relauncher, clipboard, closer};
    CommandWorkers workers;

    auto* profile = make_profile(&app);
    auto* scheme = new PageSchemeHandler(profile);
    profile->installUrlSchemeHandler(kPageScheme, scheme);

    auto* host = new Host(context, workers, &app);
    // Until this call, and again after the matching attach(nullptr) below, events are dropped.
    events.attach(host);
    auto* channel = new QWebChannel(&app);
    channel->registerObject(QStringLiteral("quillHost"), host);

    auto window = std::make_unique<MainWindow>(profile, channel, start_url(), closer, paths);
    closer.attach(window.get());
    on_signals([&closer] { closer.close_for_signal(); });
    window->show_as_placed();
    window->activateWindow();

    const int status = app.exec();

    // Streams end with the application; commands still running get a short grace period.
    state.streams.abort_all();
    state.requests.abort_all();
    // The handler refers to closer, a local of this function, so it is removed before teardown
    // goes on.
    on_signals(nullptr);
    closer.attach(nullptr);
    window->drop_page();
    window.reset();
    // Qt requires a profile to outlive its pages, so this follows the end of the window. The
    // scheme handler is the profile's child and goes with it.
    delete profile;
    events.attach(nullptr);
    // The new client waits for the profile until this process has ended.
    if (auto started = relauncher.start_if_requested(); !started) {
        std::cerr << started.error() << std::endl;
    }
    // Returning would destroy the locals that a running command still uses through the context.
    // After three seconds without idling, _Exit ends the process without running destructors; it
    // does not flush streams either, hence the flush before it.
    if (!workers.wait_idle(kShutdownGrace)) {
        // A task still blocked (a dialog, a slow request) must not outlive what it refers to.
        std::cout.flush();
        std::_Exit(status);
    }
    return status;
}

} // namespace

int run(int argc, char** argv) {
    try {
        return run_application(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "Quillmere客户端启动失败: " << e.what() << std::endl;
        return kStartupFailure;
    }
}

} // namespace quillmere::shell
