#include "process.h"

#include "update/relaunch.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quillmere::shell {

std::expected<void, std::string> ShellRelauncher::relaunch() {
    // Refused while the window is still there, so the page can ask the user to restart instead.
    std::error_code error;
    if (executable_.empty() || !std::filesystem::is_regular_file(executable_, error)) {
        return std::unexpected("无法重启：找不到可执行的客户端（" + executable_.string() + "）");
    }
    requested_ = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
    return {};
}

std::expected<void, std::string> ShellRelauncher::start_if_requested() const {
    if (!requested_) {
        return {};
    }
    return update::start_detached(executable_, arguments_);
}

} // namespace quillmere::shell
