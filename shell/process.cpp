#include "process.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStandardPaths>

namespace quillmere::shell {

std::filesystem::path web_profile_folder() {
    return std::filesystem::path(
               QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                   .toStdString()) /
           "com.quillmere.client" / "webengine";
}

std::filesystem::path web_profile_lock() {
    return web_profile_folder() / "profile.lock";
}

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
