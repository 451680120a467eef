#include "locked_page.h"

#include <QDebug>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace quillmere::shell {
namespace {

// A page whose renderer dies at every start is reloaded at most once in this time, not in a
// loop that keeps the machine busy.
constexpr auto kRevivalInterval = std::chrono::seconds(10);

} // namespace

LockedPage::LockedPage(QWebEngineProfile* profile, QUrl home, QObject* parent)
    : QWebEnginePage(profile, parent), home_(std::move(home)) {
    // The page asks for nothing of the machine: every feature request is refused.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
    // Some navigations of the main frame are never offered for refusal (about:blank, one
    // started through DevTools); the page is loaded again once it has gone.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (!url.isEmpty() && !is_home(url)) {
            come_back(url);
        }
    });
    connect(this, &QWebEnginePage::renderProcessTerminated, this, &LockedPage::revive);
    // Qt gives a renderer process the profile's scripts (the bridge among them) only the first
    // time it starts, not when it is started again after dying. Once the new one runs, the
    // page gets them as scripts of its own and is loaded once more, now with its bridge.
    connect(this, &QWebEnginePage::loadFinished, this, [this] {
        if (!bridge_lost_) {
            return;
        }
        bridge_lost_ = false;
        // Page scripts too reach only the renderer running when they are inserted.
        scripts().clear();
        scripts().insert(this->profile()->scripts()->toList());
        load(home_);
    });
}

bool LockedPage::is_home(const QUrl& url) const {
    return url.scheme() == home_.scheme() && url.host() == home_.host() &&
           url.port() == home_.port();
}

bool LockedPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (!isMainFrame) {
        return false;
    }
    const bool home = is_home(url);
    if (!home) {
        // Said on standard error so that a page that tries to leave can be seen doing it.
        qWarning().noquote() << "refused navigation to" << url.toString();
    }
    return home;
}

QWebEnginePage* LockedPage::createWindow(WebWindowType) {
    return nullptr;
}

void LockedPage::come_back(const QUrl& left_for) {
    qWarning().noquote() << "the page left for" << left_for.toString() << "and is loaded again";
    // Not from inside the signal of the navigation that is still being committed.
    QTimer::singleShot(0, this, [this] { load(home_); });
}

void LockedPage::revive(RenderProcessTerminationStatus status, int exit_code) {
    if (status == NormalTerminationStatus || revival_pending_) {
        return;
    }
    // What the page keeps in its storage (the settings) survives: that lives in the profile.
    qWarning().noquote() << "the page's renderer ended (status" << status << "code" << exit_code
                         << "); the page is loaded again";
    const auto now = std::chrono::steady_clock::now();
    const auto wait = last_revival_ && now - *last_revival_ < kRevivalInterval
                          ? kRevivalInterval - (now - *last_revival_)
                          : std::chrono::steady_clock::duration::zero();
    revival_pending_ = true;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(wait), this, [this] {
        revival_pending_ = false;
        last_revival_ = std::chrono::steady_clock::now();
        bridge_lost_ = true;
        load(home_);
    });
}

} // namespace quillmere::shell
