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
constexpr std::string_view kAsideEnding = ".aside";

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

// The name an old file is kept under while the group's first file is replaced:
// ".quillmere-<pid>-<n>-<random>.<its own name>.aside", where ".quillmere-<pid>-<n>-<random>.tmp"
// is the first file's temporary. It says where the file goes back to, and whether it may: only
// while that temporary is still there is the first file in place the old one it belongs to.
std::string aside_name(std::string_view first_temporary, std::string_view original) {
    first_temporary.remove_suffix(kTemporaryEnding.size());
    return std::string(first_temporary) + "." + std::string(original) + std::string(kAsideEnding);
}

// A file of a save of this program: a temporary ".quillmere-<pid>-<n>-<random>.tmp", or a file
// moved aside (see aside_name).
struct Leftover {
    pid_t writer = 0;
    std::string first_temporary; // of the same save; for an aside, the one deciding its fate
    std::string original;        // an aside's own name; empty for a temporary
};

std::optional<Leftover> parse_leftover(std::string_view name) {
    if (!name.starts_with(kTemporaryHead)) {
        return std::nullopt;
    }
    const std::size_t dot = name.find('.', kTemporaryHead.size());
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view id = name.substr(kTemporaryHead.size(), dot - kTemporaryHead.size());
    const std::string_view rest = name.substr(dot);
    Leftover leftover;
    if (rest != kTemporaryEnding) {
        if (!rest.ends_with(kAsideEnding)) {
            return std::nullopt;
        }
        leftover.original = rest.substr(1, rest.size() - 1 - kAsideEnding.size());
        if (leftover.original.empty() || leftover.original == "." || leftover.original == "..") {
            return std::nullopt;
        }
    }
    // The id is "<pid>-<n>-<random>", three runs of digits.
    int parts = 0;
    for (std::size_t at = 0; at <= id.size(); ++parts) {
        const std::size_t dash = std::min(id.find('-', at), id.size());
        const std::string_view part = id.substr(at, dash - at);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        if (parts == 0 &&
            std::from_chars(part.data(), part.data() + part.size(), leftover.writer).ec !=
                std::errc{}) {
            return std::nullopt;
        }
        at = dash + 1;
    }
    if (parts != 3 || leftover.writer <= 0) {
        return std::nullopt;
    }
    leftover.first_temporary =
        std::string(kTemporaryHead) + std::string(id) + std::string(kTemporaryEnding);
    return leftover;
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

enum class PutBack { restored, taken, failed };

// Puts a file moved aside back under its own name, unless something has taken that name since.
PutBack put_back(int folder, const std::string& aside, const std::string& original) {
    if (::renameat2(folder, aside.c_str(), folder, original.c_str(), RENAME_NOREPLACE) == 0) {
        return PutBack::restored;
    }
    if (errno == EEXIST) {
        return PutBack::taken;
    }
    if (errno != EINVAL) {
        return PutBack::failed;
    }
    // A file system without that flag (older network file systems): look, then rename.
    struct stat st {};
    if (::fstatat(folder, original.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return PutBack::taken;
    }
    return ::renameat(folder, aside.c_str(), folder, original.c_str()) == 0 ? PutBack::restored
                                                                            : PutBack::failed;
}

bool exists_at(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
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
    std::vector<std::string> temporaries;
    std::vector<std::pair<std::string, Leftover>> asides;
    while (const dirent* e = ::readdir(dir.get())) {
        auto leftover = parse_leftover(e->d_name);
        if (!leftover || leftover->writer == ::getpid() || !process_is_gone(leftover->writer)) {
            continue;
        }
        if (leftover->original.empty()) {
            temporaries.emplace_back(e->d_name);
        } else {
            asides.emplace_back(e->d_name, std::move(*leftover));
        }
    }
    // An old file goes back while its save's first file is still the old one (the first file's
    // temporary was never renamed), so the old group is whole again; otherwise it belongs to
    // nothing in the folder. A temporary that decides about an aside not put back stays.
    std::vector<std::string> deciding;
    for (const auto& [aside, leftover] : asides) {
        const PutBack put = exists_at(folder, leftover.first_temporary)
                                ? put_back(folder, aside, leftover.original)
                                : PutBack::taken;
        if (put == PutBack::taken) {
            ::unlinkat(folder, aside.c_str(), 0);
        } else if (put == PutBack::failed) {
            deciding.push_back(leftover.first_temporary);
        }
    }
    for (const std::string& name : temporaries) {
        if (std::ranges::find(deciding, name) == deciding.end()) {
            ::unlinkat(folder, name.c_str(), 0);
        }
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
    if (files.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> temporaries(files.size());
    // Keeps the temporary of the first file when a file moved aside could not go back, so that
    // the cleaning after this process puts it back.
    const auto remove_temporaries = [&](std::size_t from, bool keep_first) {
        for (std::size_t i = from; i < temporaries.size(); ++i) {
            if (!temporaries[i].empty() && !(i == 0 && keep_first)) {
                ::unlinkat(folder.get(), temporaries[i].c_str(), 0);
            }
        }
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto written = write_temporary(folder.get(), files[i].bytes, temporaries[i])) {
            remove_temporaries(0, false);
            return SaveFailure{false, file_path(files[i]), written};
        }
    }

    // The old versions of the later files go aside before the first file is replaced, so that
    // a later file never stands beside a first file it does not belong to.
    std::vector<std::string> asides(files.size());
    const auto put_back_asides = [&] {
        bool all = true;
        for (std::size_t i = 1; i < files.size(); ++i) {
            if (!asides[i].empty()) {
                const PutBack put = put_back(folder.get(), asides[i], files[i].name);
                all = all && put != PutBack::failed;
                if (put == PutBack::taken) {
                    ::unlinkat(folder.get(), asides[i].c_str(), 0);
                }
            }
        }
        return all;
    };
    for (std::size_t i = 1; i < files.size(); ++i) {
        asides[i] = aside_name(temporaries[0], files[i].name);
        if (::renameat(folder.get(), files[i].name.c_str(), folder.get(), asides[i].c_str()) == 0) {
            continue;
        }
        asides[i].clear();
        std::error_code moved = last_error();
        // A name too long to be kept aside under: the old version is removed instead, so a kill
        // or a failure can leave it missing but never beside another first file.
        if (moved == std::errc::filename_too_long) {
            moved = ::unlinkat(folder.get(), files[i].name.c_str(), 0) == 0 ? std::error_code{}
                                                                            : last_error();
        }
        if (!moved || moved == std::errc::no_such_file_or_directory) {
            continue; // no old version left in place
        }
        remove_temporaries(0, !put_back_asides());
        return SaveFailure{false, file_path(files[i]), moved};
    }
    if (::renameat(folder.get(), temporaries[0].c_str(), folder.get(), files[0].name.c_str()) !=
        0) {
        const std::error_code renamed = last_error();
        remove_temporaries(0, !put_back_asides());
        return SaveFailure{false, file_path(files[0]), renamed};
    }
    const auto remove_asides = [&] {
        for (const std::string& aside : asides) {
            if (!aside.empty()) {
                ::unlinkat(folder.get(), aside.c_str(), 0);
            }
        }
    };
    for (std::size_t i = 1; i < files.size(); ++i) {
        if (::renameat(folder.get(), temporaries[i].c_str(), folder.get(), files[i].name.c_str()) !=
            0) {
            // The first file is already the new one: the old later files cannot go back beside
            // it, and the new first file stays without them.
            const std::error_code renamed = last_error();
            remove_asides();
            remove_temporaries(i, false);
            return SaveFailure{false, file_path(files[i]), renamed};
        }
    }
    remove_asides();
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
