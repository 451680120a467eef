#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "update/install.h"

namespace quillmere::update {
namespace {

std::string system_error_text() {
    return std::strerror(errno);
}

// Flushes a file or a folder to the disk, so a crash cannot leave a half-written executable.
bool sync_path(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Folders that belong to the system's package manager. Replacing a file there behind its back
// would leave the package database wrong even where the folder is writable (as root).
bool in_package_folder(const std::filesystem::path& folder) {
    const std::string text = folder.lexically_normal().generic_string() + "/";
    const auto under = [&](std::string_view prefix) { return text.starts_with(prefix); };
    return (under("/usr/") && !under("/usr/local/")) || under("/bin/") || under("/sbin/") ||
           under("/lib/");
}

} // namespace

std::expected<std::filesystem::path, std::string>
staging_folder(const std::filesystem::path& executable) {
    std::filesystem::path folder = executable.parent_path();
    if (in_package_folder(folder)) {
        return std::unexpected("无法自动更新：客户端位于软件包管理器的文件夹（" + folder.string() +
                               "），请通过软件包管理器更新。");
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        return std::unexpected("无法自动更新：客户端所在的文件夹（" + folder.string() +
                               "）不可写入。若客户端由软件包管理器安装，请通过软件包管理器更新。");
    }
    return folder;
}

std::expected<void, std::string> install_update(const std::filesystem::path& downloaded,
                                                const std::filesystem::path& executable) {
    const std::string failed = "安装更新失败：";
    struct stat current {};
    if (::stat(executable.c_str(), &current) != 0) {
        return std::unexpected(failed + system_error_text() + "（" + executable.string() + "）");
    }
    if (::chmod(downloaded.c_str(), current.st_mode & 07777) != 0 ||
        !sync_path(downloaded, O_RDONLY)) {
        return std::unexpected(failed + system_error_text() + "（" + downloaded.string() + "）");
    }
    // The running program keeps its own copy open; the name moves to the new file at once.
    if (::rename(downloaded.c_str(), executable.c_str()) != 0) {
        return std::unexpected(failed + system_error_text() + "（" + executable.string() + "）");
    }
    if (!sync_path(executable.parent_path(), O_RDONLY | O_DIRECTORY)) {
        return std::unexpected(failed + system_error_text() + "（" +
                               executable.parent_path().string() + "）");
    }
    return {};
}

} // namespace quillmere::update
