#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <random>
#include <vector>

#include "files/files.h"
#include "files/posix_fd.h"
#include "files/posix_files.h"
#include "text/unicode.h"

namespace quillmere::files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporaryHead = ".quillmere-";
constexpr std::string_view kTemporaryEnding = ".tmp";

class FileErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "quillmere.results"; }
    std::string message(int value) const override {
        switch (static_cast<FileError>(value)) {
        case FileError::not_a_regular_file:
            return "不是普通文件";
        case FileError::text_too_large:
            return "文本大于 64 MiB，不读取";
        case FileError::meta_too_large:
            return "元数据大于 4 MiB，不读取";
        }
        return "未知错误";
    }
};

// A short name that cannot be mistaken for a result (it does not end in ".txt") and that no
// other writer picks at the same time: process id, a counter and random bits. The process id
// tells later saves and listings whether its writer is still alive.
std::string temporary_name() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    return std::string(kTemporaryHead) + std::to_string(::getpid()) + "-" +
           std::to_string(++counter) + "-" + std::to_string(random() & 0xFFFFFFFFu) +
           std::string(kTemporaryEnding);
}

// The writer's process id of a temporary name ".quillmere-<pid>-<n>-<random>.tmp".
std::optional<pid_t> temporary_writer(std::string_view name) {
    if (!name.starts_with(kTemporaryHead) || !name.ends_with(kTemporaryEnding)) {
        return std::nullopt;
    }
    name.remove_prefix(kTemporaryHead.size());
    name.remove_suffix(kTemporaryEnding.size());
    int parts = 0;
    pid_t pid = 0;
    for (std::size_t at = 0; at <= name.size(); ++parts) {
        const std::size_t dash = std::min(name.find('-', at), name.size());
        const std::string_view part = name.substr(at, dash - at);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        if (parts == 0 &&
            std::from_chars(part.data(), part.data() + part.size(), pid).ec != std::errc{}) {
            return std::nullopt;
        }
        at = dash + 1;
    }
    return parts == 3 && pid > 0 ? std::optional(pid) : std::nullopt;
}

bool process_is_gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The root folder, created with its parents when it is missing.
UniqueFd open_root(const fs::path& root, std::error_code& ec) {
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        if ((ec = make_directories(root))) {
            return fd;
        }
        fd.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!fd) {
        ec = last_error();
    }
    return fd;
}

// The day folder itself, never through a link: a link is "Too many levels of symbolic links",
// anything else that is not a folder "Not a directory" (errno tells which).
UniqueFd open_day(int root, std::string_view day) {
    // Not O_DIRECTORY, which would report a link as not a directory; non-blocking so that a
    // named pipe of that name does not hang the open.
    UniqueFd fd(
        ::openat(root, std::string(day).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd) {
        return fd;
    }
    const bool examined = ::fstat(fd.get(), &st) == 0;
    if (!examined || !S_ISDIR(st.st_mode)) {
        const int error = examined ? ENOTDIR : errno;
        fd.reset();
        errno = error;
    }
    return fd;
}

// Writes one temporary file in the folder whole and flushed; its name is set even on failure
// once the file exists, so that the caller removes it.
std::error_code write_temporary(int folder, std::string_view bytes, std::string& name) {
    UniqueFd fd;
    do {
        name = temporary_name();
        fd.reset(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    } while (!fd && errno == EEXIST);
    if (!fd) {
        name.clear();
        return last_error();
    }
    if (auto ec = write_all(fd.get(), bytes)) {
        return ec;
    }
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        return last_error();
    }
    return {};
}

// A target that is a folder would only fail at its rename, after the files before it were
// replaced; it is refused before anything is written.
std::error_code check_target(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    return {};
}

} // namespace

std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

const std::error_category& file_error_category() {
    static const FileErrorCategory category;
    return category;
}

std::error_code make_error_code(FileError e) {
    return {static_cast<int>(e), file_error_category()};
}

std::error_code read_capped(int fd, const struct stat& st, ReadAs kind, std::string& out) {
    const std::size_t limit = kind == ReadAs::text ? kTextReadLimit : kMetaReadLimit;
    const std::error_code too_large = make_error_code(
        kind == ReadAs::text ? FileError::text_too_large : FileError::meta_too_large);
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) {
        out.clear();
        return too_large;
    }
    // One byte beyond the expected size, so that the end shows without a second pass.
    out.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (used > limit) {
                out.clear();
                return too_large;
            }
            out.resize(std::min(out.size() * 2, limit + 1));
        }
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            out.clear();
            return last_error();
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    if (used > limit) {
        out.clear();
        return too_large;
    }
    out.resize(used);
    return {};
}

void remove_stale_temporaries(int folder) {
    // A descriptor of its own: a duplicate would share the caller's position in the folder.
    UniqueFd own(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own) {
        return;
    }
    UniqueDir dir(::fdopendir(own.get()));
    if (!dir) {
        return;
    }
    own.release();
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir.get())) {
        const auto writer = temporary_writer(e->d_name);
        if (writer && *writer != ::getpid() && process_is_gone(*writer)) {
            stale.emplace_back(e->d_name);
        }
    }
    for (const std::string& name : stale) {
        ::unlinkat(folder, name.c_str(), 0);
    }
}

std::error_code make_directories(const fs::path& folder) {
    if (has_nul(folder)) {
        return invalid_path();
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    return ec;
}

bool is_writable_folder(const fs::path& folder) {
    return !has_nul(folder) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::optional<SaveFailure> save_files(const fs::path& root, std::string_view day,
                                      std::span<const FileContent> files) {
    const fs::path day_path = root / path_from_utf8(day);
    const auto file_path = [&](const FileContent& f) { return day_path / path_from_utf8(f.name); };
    if (has_nul(day_path)) {
        return SaveFailure{true, day_path, invalid_path()};
    }
    std::error_code ec;
    UniqueFd root_fd = open_root(root, ec);
    if (!root_fd) {
        return SaveFailure{true, day_path, ec};
    }
    if (::mkdirat(root_fd.get(), std::string(day).c_str(), 0777) != 0 && errno != EEXIST) {
        return SaveFailure{true, day_path, last_error()};
    }
    UniqueFd folder = open_day(root_fd.get(), day);
    if (!folder) {
        return SaveFailure{true, day_path, last_error()};
    }
    remove_stale_temporaries(folder.get());

    for (const FileContent& f : files) {
        if (f.name.find('\0') != std::string::npos) {
            return SaveFailure{false, file_path(f), invalid_path()};
        }
        if (auto refused = check_target(folder.get(), f.name)) {
            return SaveFailure{false, file_path(f), refused};
        }
    }
    std::vector<std::string> temporaries(files.size());
    const auto remove_temporaries = [&](std::size_t from) {
        for (std::size_t i = from; i < temporaries.size(); ++i) {
            if (!temporaries[i].empty()) {
                ::unlinkat(folder.get(), temporaries[i].c_str(), 0);
            }
        }
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto written = write_temporary(folder.get(), files[i].bytes, temporaries[i])) {
            remove_temporaries(0);
            return SaveFailure{false, file_path(files[i]), written};
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::renameat(folder.get(), temporaries[i].c_str(), folder.get(), files[i].name.c_str()) !=
            0) {
            const std::error_code renamed = last_error();
            remove_temporaries(i);
            return SaveFailure{false, file_path(files[i]), renamed};
        }
    }
    // Makes the renames durable; the new files are already in place when this fails, so a
    // failure only weakens what survives a power loss and is not reported as a failed write.
    ::fsync(folder.get());
    return std::nullopt;
}

std::error_code write_file_in_place(const fs::path& file, std::string_view bytes) {
    if (has_nul(file)) {
        return invalid_path();
    }
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) {
        return last_error();
    }
    if (auto ec = write_all(fd.get(), bytes)) {
        return ec;
    }
    if (::close(fd.release()) != 0) {
        return last_error();
    }
    return {};
}

std::expected<std::string, std::error_code>
read_result_file(const fs::path& root, std::string_view day, std::string_view name, ReadAs kind) {
    if (has_nul(root) || day.find('\0') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return std::unexpected(invalid_path());
    }
    UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd) {
        return std::unexpected(last_error());
    }
    UniqueFd folder = open_day(root_fd.get(), day);
    if (!folder) {
        return std::unexpected(last_error());
    }
    // Non-blocking so that a named pipe in place of a result cannot hang the reader.
    UniqueFd fd(::openat(folder.get(), std::string(name).c_str(),
                         O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd) {
        return std::unexpected(last_error());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return std::unexpected(last_error());
    }
    if (S_ISDIR(st.st_mode)) {
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    }
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(make_error_code(FileError::not_a_regular_file));
    }
    std::string text;
    if (auto ec = read_capped(fd.get(), st, kind, text)) {
        return std::unexpected(ec);
    }
    if (!text::is_valid_utf8(text)) {
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return text;
}

} // namespace quillmere::files
