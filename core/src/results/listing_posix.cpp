#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "files/posix_fd.h"
#include "files/posix_files.h"
#include "results/listing.h"
#include "results/listing_index.h"
#include "results/paths.h"
#include "text/unicode.h"

namespace quillmere::results {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTextEnding = ".txt";

enum class Kind { file, folder, other, unknown };

Kind kind_of(unsigned char d_type) {
    switch (d_type) {
    case DT_REG:
        return Kind::file;
    case DT_DIR:
        return Kind::folder;
    case DT_UNKNOWN:
        return Kind::unknown;
    default: // links among them: the listing does not follow them
        return Kind::other;
    }
}

// What the entry is itself (a link is Kind::other); Kind::other when it cannot be examined.
Kind resolve(int dir, const char* name, Kind kind) {
    if (kind != Kind::unknown) {
        return kind;
    }
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Kind::other;
    }
    return S_ISREG(st.st_mode) ? Kind::file : S_ISDIR(st.st_mode) ? Kind::folder : Kind::other;
}

struct Entry {
    std::string name;
    Kind kind;
};

// The entries of an open folder, without "." and ".."; the stream is consumed.
std::vector<Entry> read_entries(DIR* dir) {
    std::vector<Entry> entries;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        entries.push_back({std::string(name), kind_of(e->d_type)});
    }
    return entries;
}

files::UniqueDir open_folder_at(int parent, const char* name) {
    files::UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        return files::UniqueDir();
    }
    files::UniqueDir dir(::fdopendir(fd.get()));
    if (dir) {
        fd.release();
    }
    return dir;
}

FileStamp stamp_of(const struct stat& st) {
    constexpr std::int64_t kNano = 1'000'000'000;
    return {static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNano + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNano + st.st_ctim.tv_nsec,
            static_cast<std::uint64_t>(st.st_ino)};
}

// The stamp of the regular file itself (a link is not followed), or nullopt.
std::optional<FileStamp> regular_stamp(int dir, const char* name) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return stamp_of(st);
}

// Reads each result's files with a single open each, into one buffer reused for every file;
// a result its day's index describes with the same stamps is taken from there instead.
class DayReader {
public:
    // Files modified before settled_before (in stamp ticks) go into the new index.
    std::vector<ResultFile> read(DIR* dir, const DayIndex& known, DayIndex& fresh,
                                 std::int64_t settled_before) {
        const int fd = ::dirfd(dir);
        std::vector<Entry> entries = read_entries(dir);
        std::unordered_map<std::string_view, Kind> kinds;
        kinds.reserve(entries.size());
        for (const Entry& e : entries) {
            kinds.emplace(e.name, e.kind);
        }
        std::vector<ResultFile> files;
        for (const Entry& e : entries) {
            if (!e.name.ends_with(kTextEnding) || e.kind == Kind::folder || e.kind == Kind::other ||
                !text::is_valid_utf8(e.name)) {
                continue;
            }
            const std::string meta = meta_name(e.name);
            const auto meta_entry = kinds.find(meta);
            if (known.contains(e.name)) {
                const std::optional<FileStamp> text_stamp = regular_stamp(fd, e.name.c_str());
                const std::optional<FileStamp> meta_stamp =
                    meta_entry != kinds.end() ? regular_stamp(fd, meta.c_str()) : std::nullopt;
                const ResultFile* cached =
                    text_stamp ? known.find(e.name, *text_stamp, meta_stamp) : nullptr;
                if (cached) {
                    fresh.put(*cached, *text_stamp, meta_stamp);
                    files.push_back(*cached);
                    continue;
                }
            }
            // Read whole; the stamps come from the files as opened, before they are read.
            ResultFile file;
            file.name = e.name;
            std::optional<FileStamp> text_stamp;
            std::optional<FileStamp> meta_stamp;
            if (!read_text(fd, e, file, text_stamp)) {
                continue; // not a file
            }
            if (meta_entry != kinds.end() &&
                resolve(fd, meta.c_str(), meta_entry->second) == Kind::file) {
                file.has_meta = true;
                read_metadata(fd, meta.c_str(), file, meta_stamp);
            }
            const auto settled = [&](const std::optional<FileStamp>& s) {
                return s && s->modified < settled_before;
            };
            if (settled(text_stamp) && (!file.has_meta || settled(meta_stamp))) {
                fresh.put(file, *text_stamp, meta_stamp);
            }
            files.push_back(std::move(file));
        }
        return files;
    }

private:
    std::string buffer_;

    // Describes the entry's text (0 characters when unreadable, too large or not UTF-8); false
    // when the entry is not a file.
    bool read_text(int dir, const Entry& e, ResultFile& file, std::optional<FileStamp>& stamp) {
        // Non-blocking so that a named pipe cannot hang the listing; fstat then turns it away.
        files::UniqueFd fd(
            ::openat(dir, e.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0) {
            // Unreadable, but still a result when it is a file.
            return resolve(dir, e.name.c_str(), e.kind) == Kind::file;
        }
        if (!S_ISREG(st.st_mode)) {
            return false;
        }
        stamp = stamp_of(st);
        if (!files::read_capped(fd.get(), st, files::ReadAs::text, buffer_)) {
            describe_text(file, buffer_);
        }
        return true;
    }

    void read_metadata(int dir, const char* name, ResultFile& file,
                       std::optional<FileStamp>& stamp) {
        files::UniqueFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return;
        }
        stamp = stamp_of(st);
        if (files::read_capped(fd.get(), st, files::ReadAs::meta, buffer_)) {
            return;
        }
        describe_metadata(file, buffer_);
    }
};

} // namespace

std::expected<std::vector<ResultDay>, std::error_code> scan_results(const fs::path& folder,
                                                                    const std::string& local_data) {
    if (files::has_nul(folder)) {
        return std::unexpected(files::invalid_path());
    }
    files::UniqueFd root_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd) {
        if (errno == ENOENT) {
            return std::vector<ResultDay>{};
        }
        return std::unexpected(files::last_error());
    }
    files::UniqueDir root(::fdopendir(root_fd.get()));
    if (!root) {
        return std::unexpected(files::last_error());
    }
    root_fd.release();

    // A result written in the last two seconds is read again next time: a file-system clock
    // of coarse ticks could give a second write within that time the same stamp.
    constexpr std::int64_t kSettle = 2'000'000'000;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t settled_before =
        static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec - kSettle;
    DayReader reader;
    std::vector<ResultDay> days;
    for (const Entry& e : read_entries(root.get())) {
        if (!is_day_name(e.name) || e.kind == Kind::file || e.kind == Kind::other) {
            continue;
        }
        // Opening as a folder refuses links and anything else that is not one.
        files::UniqueDir day = open_folder_at(::dirfd(root.get()), e.name.c_str());
        if (!day) {
            continue;
        }
        files::remove_stale_temporaries(::dirfd(day.get()));
        const auto index_file = DayIndex::file_for(local_data, folder, e.name);
        const DayIndex known = index_file ? DayIndex::load(*index_file) : DayIndex{};
        DayIndex fresh;
        std::vector<ResultFile> files = reader.read(day.get(), known, fresh, settled_before);
        if (index_file && !fresh.same_as(known)) {
            fresh.save(*index_file);
        }
        if (files.empty()) {
            continue;
        }
        days.push_back({e.name, std::move(files)});
    }
    order_newest_first(days);
    return days;
}

} // namespace quillmere::results
