/*
 * Puts UTF-8 text on the system clipboard, leaving the X11 mouse selection alone, and returns a
 * message when there is no clipboard.
 */
#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillmere::shell {

std::expected<void, std::string> QtClipboard::copy_text(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return std::unexpected(std::string("无法复制：没有可用的剪贴板"));
    }
    clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
    return {};
}

} // namespace quillmere::shell
