#include "profile.h"

#include <QFile>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "qt_text.h"
#include "quillmere/deployment.h"
#include "startup_error.h"

namespace quillmere::shell {
namespace {

QString read_resource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw StartupError("missing built-in resource " + path.toStdString());
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Local storage and the other web data of the page, kept per user across runs.
QWebEngineProfile* make_profile(QObject* parent) {
    auto* profile = new QWebEngineProfile(QStringLiteral("quillmere"), parent);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/") + qt_text(deployment::identifier) +
                         QStringLiteral("/webengine");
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

} // namespace quillmere::shell
