/*
 * Decides when the window may really close. The window's close event calls may_close, which mostly
 * refuses at first, asks the page to finish and starts a timer. Either the page's answer in
 * close_ready or the timer in expired then settles it. Both end in close_for_good, which closes
 * the window a second time, now with closing_ set so that may_close lets it through.
 */
#include "closer.h"

#include <chrono>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <nlohmann/json.hpp>

namespace quillmere::shell {

WindowCloser::WindowCloser(AppState& state, EventSink& events) : state_(state), events_(events) {
    bound_.setSingleShot(true);
    QObject::connect(&bound_, &QTimer::timeout, [this] { expired(); });
}

void WindowCloser::attach(QWidget* window) {
    window_ = window;
}

bool WindowCloser::may_close() {
    if (closing_) {
        return true;
    }
    switch (guard_.request(state_.streams.size() > 0)) {
    case CloseGuard::Step::close:
        return true;
    case CloseGuard::Step::ask_page:
        events_.emit("close-requested", nlohmann::ordered_json::object());
        bound_.start(std::chrono::duration_cast<std::chrono::milliseconds>(CloseGuard::kBound));
        return false;
    case CloseGuard::Step::ask_page_for_draft:
        events_.emit("close-requested", nlohmann::ordered_json::object());
        bound_.start(CloseGuard::kDraftBound);
        return false;
    default:
        return false;
    }
}

void WindowCloser::close_for_signal() {
    // Makes a later timeout quit without the question box. A failed save clears it again in
    // close_ready, so the next timeout asks as usual.
    signalled_ = true;
    if (window_ == nullptr) {
        QCoreApplication::quit();
        return;
    }
    window_->close();
}

void WindowCloser::close_ready(const std::optional<std::string>& error) {
    const CloseGuard::Step step = guard_.answer(error);
    // An answer the guard has no use for changes nothing and leaves the timer as it is.
    if (step == CloseGuard::Step::none) {
        return;
    }
    bound_.stop();
    if (step == CloseGuard::Step::close) {
        close_for_good();
        return;
    }
    // The page shows why the save failed; the window comes forward so that it is seen.
    signalled_ = false;
    if (window_ != nullptr) {
        window_->showNormal();
        window_->raise();
        window_->activateWindow();
    }
}

void WindowCloser::expired() {
    const CloseGuard::Step step = guard_.expire();
    if (step == CloseGuard::Step::close) {
        close_for_good();
        return;
    }
    if (step != CloseGuard::Step::report) {
        return;
    }
    if (signalled_ || window_ == nullptr) {
        close_for_good();
        return;
    }
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QStringLiteral("正在停止并保存这次续写，但 %1 秒内没有完成。现在退出，已收到的"
                                   "部分可能没有保存。")
                        .arg(CloseGuard::kBound.count()),
                    QMessageBox::NoButton, window_);
    QPushButton* quit = box.addButton(QStringLiteral("仍然退出"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("不退出"), QMessageBox::RejectRole);
    box.exec();
    // Any other way out of the box, Escape included, leaves closing_ false and the window open, so
    // a later attempt starts with the guard again.
    if (box.clickedButton() == quit) {
        close_for_good();
    }
}

void WindowCloser::close_for_good() {
    // Must be set before close(), which delivers the close event at once and so calls may_close
    // from inside this call.
    closing_ = true;
    if (window_ == nullptr) {
        QCoreApplication::quit();
        return;
    }
    window_->close();
}

} // namespace quillmere::shell
