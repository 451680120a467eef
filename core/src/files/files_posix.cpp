#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <random>

#include "files/files.h"
#include "files/posix_fd.h"
#include "files/read_to_end.h"
#include "text/unicode.h"

namespace quillmere::files {
namespace {

namespace fs = std::filesystem;

// A short name that cannot be mistaken for a result (it does not end in ".txt") and that no
// other writer picks at the same time: process id, a counter and random bits.
std::string temporary_name() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    return ".quillmere-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
           std::to_string(random() & 0xFFFFFFFFu) + ".tmp";
}

// Makes the rename itself durable; the new content is already in place when this fails, so
// a failure only weakens what survives a power loss and is not reported as a failed write.
void sync_folder(const fs::path& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        ::fsync(dir.get());
    }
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

std::error_code read_all(int fd, std::string& out, std::size_t size_hint) {
    return read_to_end(
        out, size_hint,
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

std::error_code make_directories(const fs::path& folder) {
    if (has_nul(folder)) {
        return invalid_path();
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    return ec;
}

std::error_code write_file_atomically(const fs::path& target, std::string_view bytes) {
    if (has_nul(target)) {
        return invalid_path();
    }
    const fs::path folder = target.parent_path();
    fs::path temporary;
    UniqueFd fd;
    do {
        temporary = folder / temporary_name();
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    } while (!fd && errno == EEXIST);
    if (!fd) {
        return last_error();
    }
    std::error_code ec = write_all(fd.get(), bytes);
    if (!ec && ::fsync(fd.get()) != 0) {
        ec = last_error();
    }
    if (!ec && ::close(fd.release()) != 0) {
        ec = last_error();
    }
    if (!ec && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ec = last_error();
    }
    if (ec) {
        fd.reset();
        ::unlink(temporary.c_str());
        return ec;
    }
    sync_folder(folder);
    return {};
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

std::expected<std::string, std::error_code> read_text_file(const fs::path& file) {
    if (has_nul(file)) {
        return std::unexpected(invalid_path());
    }
    // Non-blocking so that a named pipe in place of a result cannot hang the reader.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        return std::unexpected(last_error());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return std::unexpected(last_error());
    }
    std::string text;
    const auto size = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
    if (auto ec = read_all(fd.get(), text, size)) {
        return std::unexpected(ec);
    }
    if (!text::is_valid_utf8(text)) {
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return text;
}

} // namespace quillmere::files
