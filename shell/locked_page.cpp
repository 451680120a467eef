#include "locked_page.h"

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
    return url.scheme() == home_.scheme() && url.host() == home_.host() &&
           url.port() == home_.port();
}

QWebEnginePage* LockedPage::createWindow(WebWindowType) {
    return nullptr;
}

} // namespace quillmere::shell
