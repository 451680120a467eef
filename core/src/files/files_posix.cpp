#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "files/capped_read.h"
#include "files/files.h"
#include "files/posix_fd.h"
#include "files/posix_files.h"
#include "files/temporary_name.h"
#include "text/unicode.h"

namespace quillmere::files {
namespace {

namespace fs = std::filesystem;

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
        name = temporary_name(static_cast<unsigned long>(::getpid()));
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

std::error_code read_capped(int fd, const struct stat& st, ReadAs kind, std::string& out) {
    if (st.st_size < 0) {
        out.clear();
        return make_error_code(kind == ReadAs::text ? FileError::text_too_large
                                                    : FileError::meta_too_large);
    }
    return read_capped_with(
        static_cast<std::uint64_t>(st.st_size), kind, out,
        [fd](char* buffer, std::size_t room) -> std::expected<std::size_t, std::error_code> {
            for (;;) {
                const ssize_t n = ::read(fd, buffer, room);
                if (n >= 0) {
                    return static_cast<std::size_t>(n);
                }
                if (errno != EINTR) {
                    return std::unexpected(last_error());
                }
            }
        });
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
        if (writer && *writer != static_cast<unsigned long>(::getpid()) &&
            process_is_gone(static_cast<pid_t>(*writer))) {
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
