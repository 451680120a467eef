#include "locked_page.h"

#include <QDebug>

namespace quillmere::shell {

LockedPage::LockedPage(QWebEngineProfile* profile, QUrl home, QObject* parent)
    : QWebEnginePage(profile, parent), home_(std::move(home)) {
    // The page asks for nothing of the machine: every feature request is refused.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
}

bool LockedPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (!isMainFrame) {
        return false;
    }
    const bool home =
        url.scheme() == home_.scheme() && url.host() == home_.host() && url.port() == home_.port();
    if (!home) {
        // Said on standard error so that a page that tries to leave can be seen doing it.
        qWarning().noquote() << "refused navigation to" << url.toString();
    }
    return home;
}

QWebEnginePage* LockedPage::createWindow(WebWindowType) {
    return nullptr;
}

} // namespace quillmere::shell
