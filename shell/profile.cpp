/*
 * Prepares the web engine's profile on disk and builds it. The functions share one folder: it is
 * locked first, then the page key in its storage is protected while the engine has no files open
 * there, and only then does make_profile point the engine at it. The engine's flags travel through
 * an environment variable, so they too must be set before the engine starts.
 */
#include "profile.h"

#include <chrono>
#include <iostream>
#include <string>
#include <system_error>

#include <QFile>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "page_scheme.h"
#include "platform/web_engine_flags.h"
#include "qt_text.h"
#include "quillmere/deployment.h"
#include "secrets/web_storage_key.h"
#include "startup_error.h"
#include "update/relaunch.h"

namespace quillmere::shell {
namespace {

QString read_resource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw StartupError("missing built-in resource " + path.toStdString());
    }
    return QString::fromUtf8(file.readAll());
}

// Longer than the old client's way out (its commands get a few seconds to end, Qt then shuts
// down), short enough that a client the user started twice is not left waiting long.
constexpr auto kProfileHandover = std::chrono::seconds(10);

} // namespace

std::filesystem::path web_profile_folder() {
    return std::filesystem::path(
               QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                   .toStdString()) /
           std::string(deployment::identifier) / "webengine";
}

void lock_web_profile() {
    std::error_code error;
    // The lock file lives in this folder, which does not exist yet on a first run.
    std::filesystem::create_directories(web_profile_folder(), error);
    update::ProfileLock::take(web_profile_folder() / "profile.lock", kProfileHandover)
        .hold_until_exit();
}

void protect_key_in_page_storage() {
    const std::string origin = kPageScheme.toStdString() + "://" + kPageHost.toStdString();
    // Must follow the storage path set in make_profile; if only one of them changed, the key would
    // be looked for in the wrong folder.
    const auto folder = web_profile_folder() / "storage" / "Local Storage" / "leveldb";
    if (auto done =
            protect_key_in_web_storage(folder, origin, kPageKeyItem, system_secret_protector());
        !done) {
        std::cerr << done.error() << std::endl;
    }
}

void add_web_engine_flags() {
    constexpr const char* kFlags = "QTWEBENGINE_CHROMIUM_FLAGS";
    // Starts from the variable's current value, so switches set from outside reach the helper too
    // instead of being dropped here.
    const std::string flags = platform::with_disabled_feature(
        qgetenv(kFlags).toStdString(), platform::kUncompressedScriptsFeature);
    qputenv(kFlags, QByteArray::fromStdString(flags));
}

// Local storage and the other web data of the page, kept per user across runs.
QWebEngineProfile* make_profile(QObject* parent) {
    auto* profile = new QWebEngineProfile(QStringLiteral("quillmere"), parent);
    const QString base = QString::fromStdString(web_profile_folder().string());
    profile->setPersistentStoragePath(base + QStringLiteral("/storage"));
    profile->setCachePath(base + QStringLiteral("/cache"));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);

    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("quillmere-bridge"));
    // Runs before the page's own scripts and, with MainWorld, among their globals, so they find
    // the bridge already there.
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    // The newline keeps a line comment at the end of the first script from swallowing the start of
    // the second.
    bridge.setSourceCode(read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                         QStringLiteral("\n") +
                         read_resource(QStringLiteral(":/shell/bridge_client.js")));
    profile->scripts()->insert(bridge);

    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
    return profile;
}

} // namespace quillmere::shell
