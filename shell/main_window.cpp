#include "main_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWebEngineSettings>

namespace quillmere::shell {

MainWindow::MainWindow(QWebEngineProfile* profile, QWebChannel* channel, const QUrl& url,
                       WindowCloser& closer)
    : closer_(closer) {
    const QString product_title = QStringLiteral("Quillmere小说文本超分辨率");
    setObjectName(QStringLiteral("main"));
    setWindowTitle(product_title);
    setWindowIcon(QIcon(QStringLiteral(":/shell/icon.png")));
    setMinimumSize(980, 640);
    view_ = new QWebEngineView(this);
    page_ = new LockedPage(profile, url, view_);
    page_->setWebChannel(channel);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    view_->setPage(page_);
    // The title is the page's, so the page can show a streaming run in it.
    connect(page_, &QWebEnginePage::titleChanged, this,
            [this, product_title](const QString& title) {
                setWindowTitle(title.trimmed().isEmpty() ? product_title : title);
            });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    const QSize inner(1280, 860);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, inner, screen));
    page_->load(url);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closer_.may_close()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    QCoreApplication::quit();
}

void MainWindow::drop_page() {
    delete view_;
    view_ = nullptr;
    page_ = nullptr;
}

} // namespace quillmere::shell
