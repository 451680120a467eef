#pragma once
// The page stays on its own origin: no navigation elsewhere, no new windows. A main frame that
// ends up elsewhere all the same, or whose renderer process died, gets the page back.
#include <chrono>
#include <optional>

#include <QUrl>
#include <QWebEnginePage>

namespace quillmere::shell {

class LockedPage final : public QWebEnginePage {
    Q_OBJECT
public:
    LockedPage(QWebEngineProfile* profile, QUrl home, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    bool is_home(const QUrl& url) const;
    void come_back(const QUrl& left_for);
    void revive(RenderProcessTerminationStatus status, int exit_code);

    QUrl home_;
    std::optional<std::chrono::steady_clock::time_point> last_revival_;
    bool revival_pending_ = false;
    bool bridge_lost_ = false;
};

} // namespace quillmere::shell
