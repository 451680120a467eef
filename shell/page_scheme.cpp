/*
 * Declares the page's URL scheme to the web engine and answers its requests from Qt resources.
 * Registration fixes how the engine treats the scheme; a later request then passes host, method
 * and path checks before a resource is opened and sent back with a type chosen by suffix. A failed
 * check ends the job with an error and returns at once.
 */
#include "page_scheme.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace quillmere::shell {
namespace {

QByteArray mime_type(const QString& path) {
    struct Kind {
        const char* suffix;
        const char* type;
    };
    static constexpr Kind kinds[] = {
        {".html", "text/html;charset=utf-8"},
        {".js", "text/javascript;charset=utf-8"},
        {".css", "text/css;charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".woff2", "font/woff2"},
        {".ico", "image/x-icon"},
    };
    // The whole suffix is compared, with case: "app.json" ends in ".json" but not in ".js", so the
    // order of the table does not matter.
    for (const auto& kind : kinds) {
        if (path.endsWith(QLatin1String(kind.suffix))) {
            return QByteArray(kind.type);
        }
    }
    return QByteArrayLiteral("application/octet-stream");
}

} // namespace

void register_page_scheme() {
    QWebEngineUrlScheme scheme(kPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl page_start_url() {
    QUrl url;
    url.setScheme(QString::fromLatin1(kPageScheme));
    url.setHost(kPageHost);
    url.setPath(QStringLiteral("/index.html"));
    return url;
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != kPageHost || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QString path = url.path();
    if (path.isEmpty() || path == QStringLiteral("/")) {
        path = QStringLiteral("/index.html");
    }
    // Only files of the embedded page exist here; nothing on disk is reachable.
    if (path.contains(QStringLiteral(".."))) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QFile file(QStringLiteral(":/page") + path);
    if (!file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the device after this function has returned, so a local buffer would be
    // gone too early; as a child of the job it is deleted with it.
    auto* buffer = new QBuffer(job);
    buffer->setData(file.readAll());
    job->reply(mime_type(path), buffer);
}

} // namespace quillmere::shell
