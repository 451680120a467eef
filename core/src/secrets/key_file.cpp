#include "secrets/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "files/posix_fd.h"
#include "quillmere/deployment.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "master.key";

std::string in_parens(const std::string& path) {
    return "（" + path + "）";
}

std::string os_error(const std::string& what, const std::string& path) {
    return what + in_parens(path) + "：" + std::strerror(errno);
}

// Straight into the key's own bytes, so that no other buffer holds a copy of it.
bool read_exact(int fd, unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The key folder must be a real folder of this user that nobody else may enter: a link (which
// could lead anywhere, a world-writable folder included) or a folder of another user is refused,
// and a wider mode on the user's own folder is narrowed. A missing folder passes.
std::expected<void, std::string> check_folder(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        // Missing, or a file where one of its parents should be: creating it tells which.
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        return std::unexpected(os_error("无法检查主密钥文件夹", folder.string()));
    }
    if (S_ISLNK(info.st_mode)) {
        return std::unexpected("主密钥文件夹不能是符号链接" + in_parens(folder.string()));
    }
    if (!S_ISDIR(info.st_mode)) {
        return std::unexpected("主密钥文件夹不是文件夹" + in_parens(folder.string()));
    }
    if (info.st_uid != ::geteuid()) {
        return std::unexpected("主密钥文件夹属于其他用户" + in_parens(folder.string()));
    }
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        return std::unexpected(os_error("无法收紧主密钥文件夹的权限", folder.string()));
    }
    return {};
}

// The folder is created private; an existing one must pass check_folder.
std::expected<void, std::string> ensure_folder(const fs::path& folder) {
    if (auto checked = check_folder(folder); !checked) {
        return checked;
    }
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        return {};
    }
    fs::create_directories(folder.parent_path(), ec);
    if (ec) {
        return std::unexpected("无法创建文件夹" + in_parens(folder.parent_path().string()) + "：" +
                               ec.message());
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno != EEXIST) {
            return std::unexpected(os_error("无法创建文件夹", folder.string()));
        }
        // Another caller made it in the meantime, or something else now has its name.
        return check_folder(folder);
    }
    return {};
}

} // namespace

KeyFileSource::KeyFileSource(std::string path) : path_(std::move(path)) {}

std::expected<std::optional<MasterKey>, std::string> KeyFileSource::load() {
    if (path_.empty()) {
        return std::unexpected(std::string("找不到用户的配置文件夹"));
    }
    if (auto folder = check_folder(fs::path(path_).parent_path()); !folder) {
        return std::unexpected(folder.error());
    }
    files::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return std::optional<MasterKey>{};
        }
        return std::unexpected(os_error("无法读取主密钥文件", path_));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return std::unexpected(os_error("无法读取主密钥文件", path_));
    }
    if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(kMasterKeySize)) {
        return std::unexpected("主密钥文件已损坏" + in_parens(path_));
    }
    // Someone widened the mode: narrow it again before the key is used.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) {
        return std::unexpected(os_error("无法收紧主密钥文件的权限", path_));
    }
    MasterKey key;
    if (!read_exact(fd.get(), key.bytes().data(), key.bytes().size())) {
        return std::unexpected("主密钥文件已损坏" + in_parens(path_));
    }
    return key;
}

std::expected<MasterKey, std::string> KeyFileSource::load_or_create() {
    auto existing = load();
    if (!existing) {
        return std::unexpected(existing.error());
    }
    if (*existing) {
        return std::move(**existing);
    }
    const fs::path target(path_);
    if (auto folder = ensure_folder(target.parent_path()); !folder) {
        return std::unexpected(folder.error());
    }
    // Written whole under a private name, then linked into place: link never replaces a key that
    // another caller put there first, and nobody reads a half-written file.
    std::string temp = path_ + ".new-" + std::to_string(::getpid()) + "-" +
                       std::to_string(static_cast<unsigned long>(::gettid()));
    const MasterKey key = MasterKey::random();
    ::unlink(temp.c_str()); // left over by a crashed process that had the same ids
    {
        files::UniqueFd fd(
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0) {
            return std::unexpected(os_error("无法写入主密钥文件", temp));
        }
        const std::string_view bytes(reinterpret_cast<const char*>(key.bytes().data()),
                                     key.bytes().size());
        if (files::write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
            auto reason = os_error("无法写入主密钥文件", temp);
            ::unlink(temp.c_str());
            return std::unexpected(reason);
        }
    }
    const bool linked = ::link(temp.c_str(), path_.c_str()) == 0;
    const int link_errno = errno;
    ::unlink(temp.c_str());
    if (linked) {
        return key;
    }
    if (link_errno != EEXIST) {
        errno = link_errno;
        return std::unexpected(os_error("无法写入主密钥文件", path_));
    }
    auto winner = load();
    if (!winner) {
        return std::unexpected(winner.error());
    }
    if (!*winner) {
        return std::unexpected("主密钥文件已损坏" + in_parens(path_));
    }
    return std::move(**winner);
}

std::string default_key_file_path() {
    fs::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        base = fs::path(home) / ".config";
    } else {
        return {};
    }
    return (base / deployment::identifier / kFileName).string();
}

} // namespace quillmere
