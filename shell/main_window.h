#pragma once
// The one window: the web view showing the page, locked to its own origin.
#include <QCloseEvent>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include "closer.h"
#include "locked_page.h"
#include "platform/seams.h"

namespace quillmere::shell {

class MainWindow final : public QWidget {
public:
    MainWindow(QWebEngineProfile* profile, QWebChannel* channel, const QUrl& url,
               WindowCloser& closer, const AppPaths& paths);

    // Shows the window where it was left (window/placement.h), maximised if it was.
    void show_as_placed();

    // A close during a run waits for the page to save it (WindowCloser). Dialogs have no owner
    // window, so an open one would otherwise keep the application alive after the main window
    // has closed.
    void closeEvent(QCloseEvent* event) override;

    // The page must go before the profile it belongs to.
    void drop_page();

private:
    void keep_placement() const;

    WindowCloser& closer_;
    const AppPaths& paths_;
    bool maximized_ = false;
    QWebEngineView* view_ = nullptr;
    LockedPage* page_ = nullptr;
};

} // namespace quillmere::shell
