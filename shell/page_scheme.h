#pragma once
// Serves the embedded page under the application's own secure origin, quillmere://app/.
#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace quillmere::shell {

inline const QByteArray kPageScheme = QByteArrayLiteral("quillmere");
inline const QString kPageHost = QStringLiteral("app");

// Must run before the QApplication is constructed.
void register_page_scheme();

QUrl page_start_url();

class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

} // namespace quillmere::shell
