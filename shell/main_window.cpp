/*
 * Makes the main window around one web view locked to its start page, and restores and saves where
 * it stood. The constructor wires page, channel and title, computes the placement and starts
 * loading; show_as_placed then shows the window. On closing, the closer has the say: only when it
 * agrees is the placement written and the event loop told to quit. drop_page has to run before the
 * profile is deleted.
 */
#include "main_window.h"

#include <iostream>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineSettings>

#include "window/placement.h"

namespace quillmere::shell {

MainWindow::MainWindow(QWebEngineProfile* profile, QWebChannel* channel, const QUrl& url,
                       WindowCloser& closer, const AppPaths& paths)
    : closer_(closer), paths_(paths) {
    const QString product_title = QStringLiteral("Quillmere小说文本超分辨率");
    setObjectName(QStringLiteral("main"));
    setWindowTitle(product_title);
    setWindowIcon(QIcon(QStringLiteral(":/shell/icon.png")));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    view_ = new QWebEngineView(this);
    page_ = new LockedPage(profile, url, view_);
    page_->setWebChannel(channel);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    view_->setPage(page_);
    // The title is the page's, so the page can show a streaming run in it. A page without a
    // title is given its address as one by the engine, which is no name for the window.
    connect(page_, &QWebEnginePage::titleChanged, this,
            [this, product_title](const QString& title) {
                const bool untitled = title.trimmed().isEmpty() || QUrl(title) == page_->url() ||
                                      title == page_->url().toDisplayString();
                setWindowTitle(untitled ? product_title : title);
            });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    std::vector<WindowRect> screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        const WindowRect rect{area.x(), area.y(), area.width(), area.height()};
        // Puts the primary screen first and keeps the others in order: for A, B, C with B primary,
        // the list grows from A to B, A and ends as B, A, C.
        screens.insert(screen == primary ? screens.begin() : screens.end(), rect);
    }
    const WindowPlacement placement = initial_placement(read_placement(paths_), screens);
    setGeometry(placement.frame.x, placement.frame.y, placement.frame.width,
                placement.frame.height);
    // Only remembered here; the normal frame set above is what the window returns to when it is
    // un-maximized.
    maximized_ = placement.maximized;
    page_->load(url);
}

void MainWindow::show_as_placed() {
    if (maximized_) {
        showMaximized();
    } else {
        show();
    }
}

void MainWindow::keep_placement() const {
    // A maximized window's geometry is the screen area, so its normal geometry is saved instead,
    // with the maximized state beside it. A failed write is reported and does not hold up closing.
    const QRect normal = isMaximized() ? normalGeometry() : geometry();
    const WindowPlacement placement{{normal.x(), normal.y(), normal.width(), normal.height()},
                                    isMaximized()};
    if (auto failed = write_placement(placement, paths_)) {
        std::cerr << "窗口位置未能保存：" << *failed << std::endl;
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A refusal is not final: the closer calls close() again once the page has answered or time is
    // up, and this handler runs anew.
    if (!closer_.may_close()) {
        event->ignore();
        return;
    }
    keep_placement();
    QWidget::closeEvent(event);
    QCoreApplication::quit();
}

void MainWindow::drop_page() {
    // The page is the view's child and is deleted with it, so both pointers are cleared.
    delete view_;
    view_ = nullptr;
    page_ = nullptr;
}

} // namespace quillmere::shell
