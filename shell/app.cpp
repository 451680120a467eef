#include "app.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

#include <sys/socket.h>
#include <unistd.h>

#include "bridge/context.h"
#include "dialogs.h"
#include "host.h"
#include "net/app_state.h"
#include "page_scheme.h"
#include "platform/system.h"
#include "task_pool.h"
#include "web_page.h"

namespace quillmere::shell {
namespace {

constexpr int kStartupFailure = 101;
constexpr auto kShutdownGrace = std::chrono::seconds(3);

struct StartupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// SIGTERM and SIGINT quit the event loop, so the page's storage is written out on the way.
int g_signal_pipe[2] = {-1, -1};

void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &byte, 1);
}

void quit_on_signals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_pipe) != 0) {
        throw StartupError("signal pipe: " + std::string(std::strerror(errno)));
    }
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        [[maybe_unused]] auto n = ::read(g_signal_pipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void require_display() {
    const bool has_platform = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    const bool has_display =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!has_platform && !has_display) {
        throw StartupError("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
                           "not set)");
    }
}

QString read_resource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw StartupError("missing built-in resource " + path.toStdString());
    }
    return QString::fromUtf8(file.readAll());
}

QUrl start_url() {
#if QUILLMERE_DEV_SERVER
    return QUrl(QStringLiteral("http://localhost:1422/"));
#else
    if (!QFile::exists(QStringLiteral(":/page/index.html"))) {
        throw StartupError("the page is not embedded in this build");
    }
    return page_start_url();
#endif
}

// Local storage and the other web data of the page, kept per user across runs.
QWebEngineProfile* make_profile(QObject* parent) {
    auto* profile = new QWebEngineProfile(QStringLiteral("quillmere"), parent);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/com.quillmere.client/webengine");
    profile->setPersistentStoragePath(base + QStringLiteral("/storage"));
    profile->setCachePath(base + QStringLiteral("/cache"));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);

    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("quillmere-bridge"));
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    bridge.setSourceCode(read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                         QStringLiteral("\n") +
                         read_resource(QStringLiteral(":/shell/bridge_client.js")));
    profile->scripts()->insert(bridge);

    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
    return profile;
}

class MainWindow final : public QWidget {
public:
    MainWindow(QWebEngineProfile* profile, QWebChannel* channel, const QUrl& url) {
        setObjectName(QStringLiteral("main"));
        setWindowTitle(QStringLiteral("Quillmere小说文本超分辨率"));
        setWindowIcon(QIcon(QStringLiteral(":/shell/icon.png")));
        setMinimumSize(980, 640);
        view_ = new QWebEngineView(this);
        page_ = new LockedPage(profile, url, view_);
        page_->setWebChannel(channel);
        page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        view_->setPage(page_);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        const QSize inner(1280, 860);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, inner, screen));
        page_->load(url);
    }

    // Dialogs have no owner window, so an open one would otherwise keep the application alive
    // after the main window has closed.
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        QCoreApplication::quit();
    }

    // The page must go before the profile it belongs to.
    void drop_page() {
        delete view_;
        view_ = nullptr;
        page_ = nullptr;
    }

private:
    QWebEngineView* view_ = nullptr;
    LockedPage* page_ = nullptr;
};

int run_application(int argc, char** argv) {
    register_page_scheme();
    require_display();

    QApplication::setApplicationName(QStringLiteral("Quillmere Client"));
    QApplication::setApplicationVersion(QStringLiteral("4.0.14"));
    QApplication::setOrganizationDomain(QStringLiteral("quillmere.com"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quillmere.client"));
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/shell/icon.png")));
    quit_on_signals(app);

    AppState state;
    HostEvents events;
    QtDialogs dialogs;
    std::unique_ptr<Opener> opener = make_system_opener();
    const AppPaths paths = system_app_paths();
    CommandContext context{state, events, dialogs, *opener, paths, system_secret_protector()};
    TaskPool tasks;

    auto* profile = make_profile(&app);
    auto* scheme = new PageSchemeHandler(profile);
    profile->installUrlSchemeHandler(kPageScheme, scheme);

    auto* host = new Host(context, tasks, &app);
    events.attach(host);
    auto* channel = new QWebChannel(&app);
    channel->registerObject(QStringLiteral("quillHost"), host);

    auto window = std::make_unique<MainWindow>(profile, channel, start_url());
    window->show();
    window->activateWindow();

    const int status = app.exec();

    // Streams end with the application; commands still running get a short grace period.
    state.streams.abort_all();
    window->drop_page();
    window.reset();
    delete profile;
    events.attach(nullptr);
    if (!tasks.wait_idle(kShutdownGrace)) {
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
