// The baseline window for the start-up benchmark: what any program that shows a page of its own
// in Qt WebEngine has to pay, and nothing more. It serves the page from compressed resources
// under a custom secure scheme, injects Qt's channel script with the app's bridge script as one
// script, and answers every command with null.
#include <csignal>
#include <cstring>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray kScheme = QByteArrayLiteral("bare");

// Maps a request to the resource folder :/page by its path alone; the host part is not looked at.
// A request for the path /index.html reads :/page/index.html.
class PageScheme final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QString path = job->requestUrl().path();
        QFile file(QStringLiteral(":/page") + path);
        // The dots are tested first, so a path that could climb out of :/page is refused before
        // anything is opened. Both cases give the page the same error.
        if (path.contains(QStringLiteral("..")) || !file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The job reads the buffer after this method has returned, so it cannot live on the stack;
        // as a child of the job it is deleted with it.
        auto* buffer = new QBuffer(job);
        buffer->setData(file.readAll());
        job->reply(path.endsWith(QStringLiteral(".js")) ? "text/javascript;charset=utf-8"
                                                        : "text/html;charset=utf-8",
                   buffer);
    }
};

class Host final : public QObject {
    Q_OBJECT
public:
    // The id goes back unchanged so that the caller can match answer and call. The payload is JSON
    // text, here the literal null.
    Q_INVOKABLE void invoke(int callId, const QString&, const QString&) {
        Q_EMIT answered(callId, true, QStringLiteral("null"));
    }

Q_SIGNALS:
    void answered(int callId, bool ok, const QString& payload);
    void pushed(const QString& name, const QString& payload);
};

QString resource_text(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// SIGTERM ends the event loop, so the profile is written out as the app's is.
int g_signal_pipe[2] = {-1, -1};

// A signal handler may only make async-signal-safe calls: write() is one, quitting a Qt
// application is not. So it sends a byte and leaves the rest to the event loop.
void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &byte, 1);
}

void quit_on_signals(QApplication& app) {
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_pipe);
    // The handler writes to end 1 and this notifier watches end 0, which moves the reaction onto
    // the event loop's thread, where quit() may be called.
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    // Qt WebEngine takes custom schemes only before the application object exists, so this block
    // has to stay above the QApplication.
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);

    QApplication::setApplicationName(QStringLiteral("bare-window"));
    QApplication app(argc, argv);
    quit_on_signals(app);

    // A profile with a storage name keeps its data on disk; one made without a name would be off
    // the record.
    auto* profile = new QWebEngineProfile(QStringLiteral("bare"), &app);
    profile->installUrlSchemeHandler(kScheme, new PageScheme(profile));
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("bridge"));
    // At document creation the script runs before the page's own scripts, and in the main world it
    // shares their globals, so they can use what it defines.
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    // One source text fixes the order, channel library first. The line break keeps a closing line
    // comment in the first text from swallowing the start of the second.
    bridge.setSourceCode(resource_text(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                         QStringLiteral("\n") +
                         resource_text(QStringLiteral(":/shell/bridge_client.js")));
    profile->scripts()->insert(bridge);

    Host host;
    QWebChannel channel;
    channel.registerObject(QStringLiteral("quillHost"), &host);

    auto* view = new QWebEngineView;
    auto* page = new QWebEnginePage(profile, view);
    page->setWebChannel(&channel);
    view->setPage(page);
    view->setWindowTitle(QStringLiteral("bare window"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centres the window in the area free of panels: on a free area of 1920 by 1080 at the origin,
    // its corner lands at 320, 110.
    view->setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(1280, 860), screen));
    page->load(QUrl(QStringLiteral("bare://page/index.html")));
    view->show();

    const int status = app.exec();
    // The view owns the page, and a page must be gone before its profile, hence this order.
    // Leaving the profile to the application's destructor would also let it outlive the channel
    // and host above.
    delete view;
    delete profile;
    return status;
}

#include "main.moc"
