/*
 * Implements the file layer on POSIX calls. Saving and reading results go from the root to the day
 * folder through open descriptors, so each later step works in the very folder that was checked,
 * even if its path is renamed meanwhile. A save hands that descriptor, wrapped in PosixFolder, to
 * save_group; a read checks the open file and passes its size to the capped read loops. Replacing
 * and wiping a single file work by path instead. The helpers report failure through errno, which
 * has to be read before another call changes it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <vector>

#include "files/capped_read.h"
#include "files/files.h"
#include "files/group_save.h"
#include "files/posix_fd.h"
#include "files/posix_files.h"
#include "files/temporary_name.h"
#include "text/unicode.h"

namespace quillmere::files {
namespace {

namespace fs = std::filesystem;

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
        // The reason is kept across the reset, whose close may change errno; callers read errno
        // right after an empty result.
        const int error = examined ? ENOTDIR : errno;
        fd.reset();
        errno = error;
    }
    return fd;
}

// The day folder's operations for the group save, on its open descriptor.
class PosixFolder final : public SaveFolder {
public:
    // Borrows the descriptor: whoever opened the folder keeps it open for the life of this object
    // and closes it.
    explicit PosixFolder(int folder) : folder_(folder) {}

    // Creates a file under a fresh name, with O_EXCL so that an existing one is never opened, and
    // tries another name on a clash. On return name is empty when no file was created; after a
    // failed write or flush it still names the file left behind, which this method does not
    // remove.
    std::error_code write_temporary(std::string_view bytes, std::string& name) override {
        UniqueFd fd;
        do {
            name = temporary_name(this_process());
            fd.reset(
                ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        } while (!fd && errno == EEXIST);
        if (!fd) {
            name.clear();
            return last_error();
        }
        if (auto ec = write_all(fd.get(), bytes)) {
            return ec;
        }
        // Close is checked because some file systems report a failed write only then; release
        // gives the descriptor up so that fd does not close it a second time.
        if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
            return last_error();
        }
        return {};
    }

    std::error_code rename(const std::string& from, const std::string& to) override {
        return ::renameat(folder_, from.c_str(), folder_, to.c_str()) == 0 ? std::error_code{}
                                                                           : last_error();
    }

    PutBack put_back(const std::string& aside, const std::string& original) override {
        // The flag makes check and rename one step, so a file that has appeared under the original
        // name is not overwritten.
        if (::renameat2(folder_, aside.c_str(), folder_, original.c_str(), RENAME_NOREPLACE) == 0) {
            return PutBack::restored;
        }
        if (errno == EEXIST) {
            return PutBack::taken;
        }
        if (errno != EINVAL) {
            return PutBack::failed;
        }
        // A file system without that flag (older network file systems): look, then rename.
        if (exists(original)) {
            return PutBack::taken;
        }
        return ::renameat(folder_, aside.c_str(), folder_, original.c_str()) == 0
                   ? PutBack::restored
                   : PutBack::failed;
    }

    std::error_code remove(const std::string& name) override {
        return ::unlinkat(folder_, name.c_str(), 0) == 0 ? std::error_code{} : last_error();
    }

    bool exists(const std::string& name) override {
        struct stat st {};
        return ::fstatat(folder_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    bool is_folder(const std::string& name) override {
        struct stat st {};
        return ::fstatat(folder_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(st.st_mode);
    }

    void flush() override { ::fsync(folder_); }

    std::vector<std::string> leftover_names() override {
        std::vector<std::string> names;
        // A descriptor of its own: a duplicate would share the caller's position in the folder.
        UniqueFd own(::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!own) {
            return names;
        }
        UniqueDir dir(::fdopendir(own.get()));
        if (!dir) {
            return names;
        }
        // The directory stream owns the descriptor from here and closes it, so own must let go.
        own.release();
        while (const dirent* e = ::readdir(dir.get())) {
            if (std::string_view(e->d_name).starts_with(kLeftoverHead)) {
                names.emplace_back(e->d_name);
            }
        }
        return names;
    }

    bool is_missing(const std::error_code& ec) const override {
        return ec == std::errc::no_such_file_or_directory;
    }
    bool is_too_long(const std::error_code& ec) const override {
        return ec == std::errc::filename_too_long;
    }

private:
    int folder_;
};

} // namespace

unsigned long this_process() {
    return static_cast<unsigned long>(::getpid());
}

// Signal 0 sends nothing and only checks that the process exists. Only ESRCH means gone: a process
// of another user fails with EPERM and still counts as alive.
bool process_is_gone(unsigned long id) {
    // An id beyond the process ids of this system names no process of it.
    if (id > static_cast<unsigned long>(INT_MAX)) {
        return false;
    }
    return ::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
}

// A write may take fewer bytes than offered, so the loop drops what was taken and goes on: 100
// bytes of which 60 are written leave a second write of 40. After an error, part of the bytes may
// already be in the file.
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

namespace {

// One read of the file, repeated when a signal interrupts it.
auto read_some_of(int fd) {
    return [fd](char* buffer, std::size_t room) -> std::expected<std::size_t, std::error_code> {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, room);
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) {
                return std::unexpected(last_error());
            }
        }
    };
}

// A size the system reports as negative is as good as unbounded.
std::uint64_t size_of(const struct stat& st) {
    // The largest value is past both read limits, so such a file is refused before anything is
    // read.
    return st.st_size < 0 ? std::numeric_limits<std::uint64_t>::max()
                          : static_cast<std::uint64_t>(st.st_size);
}

} // namespace

// The size in st only sets the first buffer and an early refusal; the limit is checked again
// against the bytes really read, so a file that grows in between is still bounded.
std::error_code read_capped(int fd, const struct stat& st, ReadAs kind, std::string& out) {
    return read_capped_with(size_of(st), kind, out, read_some_of(fd));
}

void remove_stale_temporaries(int folder) {
    PosixFolder day(folder);
    clear_leftovers(day);
}

std::error_code make_directories(const fs::path& folder) {
    if (has_nul(folder)) {
        return invalid_path();
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    return ec;
}

// Creating an entry takes both write and search permission on the folder. AT_EACCESS asks for the
// effective user, under which files are really created, instead of the real one.
bool is_writable_folder(const fs::path& folder) {
    return !has_nul(folder) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::optional<SaveFailure> save_files(const fs::path& root, std::string_view day,
                                      std::span<const FileContent> files) {
    const fs::path day_path = root / path_from_utf8(day);
    if (has_nul(day_path)) {
        return SaveFailure{true, day_path, invalid_path()};
    }
    std::error_code ec;
    UniqueFd root_fd = open_root(root, ec);
    if (!root_fd) {
        return SaveFailure{true, day_path, ec};
    }
    // An existing entry of any kind passes here; open_day then refuses a link or anything else
    // that is not a folder.
    if (::mkdirat(root_fd.get(), std::string(day).c_str(), 0777) != 0 && errno != EEXIST) {
        return SaveFailure{true, day_path, last_error()};
    }
    UniqueFd folder = open_day(root_fd.get(), day);
    if (!folder) {
        return SaveFailure{true, day_path, last_error()};
    }
    PosixFolder ops(folder.get());
    if (auto failed = save_group(ops, files)) {
        return SaveFailure{false, day_path / path_from_utf8(files[failed->file].name),
                           failed->error};
    }
    return std::nullopt;
}

namespace {

// O_TRUNC empties the file before the first byte is written, so a failure midway leaves it cut
// short. Hence this is used only when the target is not a regular file or no temporary could be
// prepared beside it.
std::error_code write_file_in_place(const fs::path& file, std::string_view bytes) {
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

namespace {

// The regular file `name` of the open day folder, not followed when it is a link.
std::expected<UniqueFd, std::error_code> open_day_file(int folder, std::string_view name,
                                                       struct stat& st) {
    if (name.find('\0') != std::string_view::npos) {
        return std::unexpected(invalid_path());
    }
    // Non-blocking so that a named pipe in place of a result cannot hang the reader.
    UniqueFd fd(::openat(folder, std::string(name).c_str(),
                         O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd) {
        return std::unexpected(last_error());
    }
    // The checks use the open descriptor, so the file examined is the one that is read even if its
    // name is replaced meanwhile; st also carries the size to the read loop.
    if (::fstat(fd.get(), &st) != 0) {
        return std::unexpected(last_error());
    }
    if (S_ISDIR(st.st_mode)) {
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    }
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(make_error_code(FileError::not_a_regular_file));
    }
    return fd;
}

// The day folder `day` of root, not followed when it is a link.
std::expected<UniqueFd, std::error_code> open_result_day(const fs::path& root,
                                                         std::string_view day) {
    if (has_nul(root) || day.find('\0') != std::string_view::npos) {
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
    return folder;
}

// The regular file `name` of the day folder, neither followed when it is a link.
std::expected<UniqueFd, std::error_code> open_result(const fs::path& root, std::string_view day,
                                                     std::string_view name, struct stat& st) {
    if (name.find('\0') != std::string_view::npos) {
        return std::unexpected(invalid_path());
    }
    auto folder = open_result_day(root, day);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    return open_day_file(folder->get(), name, st);
}

} // namespace

// The temporary beside the file, already given the old file's mode and owner; closed and
// empty-named when it cannot be made so (then the caller writes in place).
UniqueFd open_replacement(const fs::path& folder, const struct stat* old, fs::path& temporary) {
    UniqueFd fd;
    do {
        temporary = folder / temporary_name(this_process());
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    } while (!fd && errno == EEXIST);
    if (!fd) {
        temporary.clear();
        return fd;
    }
    // Without an old file the new one keeps the mode from open, 0666 less the umask. Otherwise
    // owner and group must match, by a successful fchown or because they are this process's own
    // already. The mode is set after fchown, which can clear the set-user-ID and set-group-ID
    // bits. The mask drops the file type: 0100640 becomes 0640.
    const bool kept =
        old == nullptr || ((::fchown(fd.get(), old->st_uid, old->st_gid) == 0 ||
                            (old->st_uid == ::geteuid() && old->st_gid == ::getegid())) &&
                           ::fchmod(fd.get(), old->st_mode & 07777) == 0);
    if (!kept) {
        fd.reset();
        ::unlink(temporary.c_str());
        temporary.clear();
    }
    return fd;
}

} // namespace

std::error_code write_file_replacing(const fs::path& file, std::string_view bytes) {
    const auto replaced = replaced_file(file);
    if (!replaced) {
        return replaced.error();
    }
    const fs::path& target = *replaced;
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // Renaming over a device or a pipe would put a plain file in its place, so it is written to
    // directly.
    if (exists && !S_ISREG(st.st_mode)) {
        return write_file_in_place(target, bytes);
    }
    fs::path temporary;
    // Made in the target's own folder, because rename cannot cross file systems.
    UniqueFd fd = open_replacement(target.parent_path(), exists ? &st : nullptr, temporary);
    if (!fd) {
        return write_file_in_place(target, bytes);
    }
    std::error_code failed = write_all(fd.get(), bytes);
    // The bytes reach the disk before the rename; otherwise a crash could leave the name on a file
    // with missing content.
    if (!failed && (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0)) {
        failed = last_error();
    }
    if (!failed && ::rename(temporary.c_str(), target.c_str()) != 0) {
        failed = last_error();
    }
    if (failed) {
        fd.reset();
        ::unlink(temporary.c_str());
    }
    return failed;
}

std::expected<std::string, std::error_code>
read_result_file(const fs::path& root, std::string_view day, std::string_view name, ReadAs kind) {
    struct stat st {};
    auto fd = open_result(root, day, name, st);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    std::string text;
    if (auto ec = read_capped(fd->get(), st, kind, text)) {
        return std::unexpected(ec);
    }
    if (!text::is_valid_utf8(text)) {
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return text;
}

// Allocated in open and deleted by release: the header leaves this type incomplete, so unique_ptr
// needs a deleter defined where it is complete.
struct ResultDay::Held {
    UniqueFd folder;
};

void ResultDay::release(Held* held) {
    delete held;
}

std::expected<ResultDay, std::error_code> ResultDay::open(const fs::path& root,
                                                          std::string_view day) {
    auto folder = open_result_day(root, day);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    return ResultDay(new Held{std::move(*folder)});
}

std::error_code
ResultDay::read_blocks(std::string_view name, ReadAs kind, std::span<char> buffer,
                       const std::function<bool(std::string_view)>& on_block) const {
    struct stat st {};
    auto fd = open_day_file(held_->folder.get(), name, st);
    if (!fd) {
        return fd.error();
    }
    // Blocks are passed on as they come, so on_block may have seen part of the file before an
    // error, and a multi-byte character may be split between two blocks.
    return read_blocks_with(size_of(st), kind, buffer, on_block, read_some_of(fd->get()));
}

std::error_code ResultDay::read_whole(std::string_view name, ReadAs kind, std::string& out) const {
    struct stat st {};
    // Cleared before the open, so a failure to open leaves out empty as well.
    out.clear();
    auto fd = open_day_file(held_->folder.get(), name, st);
    if (!fd) {
        return fd.error();
    }
    return read_capped(fd->get(), st, kind, out);
}

// Every error before the unlink returns with the file still in place, so a secret not fully
// overwritten keeps its name and the call can be repeated.
std::error_code wipe_and_remove(const std::filesystem::path& file) {
    if (has_nul(file)) {
        return invalid_path();
    }
    // O_NOFOLLOW: a link in the file's place is only removed; what it points to is not ours.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            return last_error();
        }
        if (S_ISREG(st.st_mode)) {
            const std::string zeros(std::size_t{64} << 10, '\0');
            // A file of 150,000 bytes takes two chunks of 65,536 and a last one of 18,928. The
            // file is opened without O_TRUNC, which would free the old blocks instead of
            // overwriting them.
            for (off_t left = st.st_size; left > 0;) {
                const auto chunk = static_cast<std::size_t>(
                    std::min<off_t>(left, static_cast<off_t>(zeros.size())));
                if (auto ec = write_all(fd.get(), std::string_view(zeros).substr(0, chunk))) {
                    return ec;
                }
                left -= static_cast<off_t>(chunk);
            }
            // Without this the zeros could be dropped with the unlinked file's dirty pages.
            if (::fsync(fd.get()) != 0) {
                return last_error();
            }
        }
    } else if (errno != ELOOP) {
        return last_error();
    }
    // Reached without any overwriting for a link (ELOOP above) and for an open file that is not a
    // regular one.
    if (::unlink(file.c_str()) != 0) {
        return last_error();
    }
    return {};
}

} // namespace quillmere::files
