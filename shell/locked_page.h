#pragma once
// The page stays on its own origin: no navigation elsewhere, no new windows.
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
    QUrl home_;
};

} // namespace quillmere::shell
