#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>

#include "files/win_handle.h"
#include "results/listing.h"
#include "results/listing_index.h"
#include "results/paths.h"
#include "text/wide.h"

namespace quillmere::results {
namespace {

namespace fs = std::filesystem;
using files::open_for_reading;
using files::UniqueHandle;

constexpr std::string_view kTextEnding = ".txt";

// Cloud-file placeholders (and old offline files) would be fetched over the network when read;
// the listing takes them as unreadable instead of waiting for that.
#ifndef FILE_ATTRIBUTE_RECALL_ON_OPEN
#define FILE_ATTRIBUTE_RECALL_ON_OPEN 0x00040000
#endif
#ifndef FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
#define FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS 0x00400000
#endif
constexpr DWORD kRemoteContent =
    FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_RECALL_ON_OPEN | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS;

enum class Kind { file, folder, other };

struct Entry {
    std::string name; // UTF-8
    std::wstring wide;
    Kind kind;
    DWORD attributes;
    FileStamp stamp; // from the folder's listing
};

std::int64_t ticks(const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime);
}

// What the entry is itself: a link (symbolic link or junction, any reparse point) is Kind::other,
// as reading a result does not follow it either.
Kind kind_of(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Kind::other;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::folder : Kind::file;
}

// The entries of a folder without "." and ".." and without names that are not valid UTF-16
// (and so have no UTF-8 form); the error when it cannot be listed. Listed through the folder's
// handle rather than a search: that listing has each entry's change time and file id, so a
// result rewritten in place with its size and modification time kept is still told apart.
std::expected<std::vector<Entry>, DWORD> read_entries(const fs::path& folder) {
    const UniqueHandle dir(CreateFileW(
        folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!dir) {
        return std::unexpected(GetLastError());
    }
    std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG)); // entries are 8-byte aligned
    const DWORD room = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
    std::vector<Entry> entries;
    while (GetFileInformationByHandleEx(dir.get(), FileIdBothDirectoryInfo, buffer.data(), room)) {
        const auto* at = reinterpret_cast<const std::byte*>(buffer.data());
        for (;;) {
            const auto& info = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const std::wstring_view wide(info.FileName, info.FileNameLength / sizeof(wchar_t));
            auto name = text::to_utf8_strict(wide);
            if (wide != L"." && wide != L".." && name) {
                const FileStamp stamp{static_cast<std::uint64_t>(info.EndOfFile.QuadPart),
                                      info.LastWriteTime.QuadPart, info.ChangeTime.QuadPart,
                                      static_cast<std::uint64_t>(info.FileId.QuadPart)};
                entries.push_back({std::move(*name), std::wstring(wide),
                                   kind_of(info.FileAttributes), info.FileAttributes, stamp});
            }
            if (info.NextEntryOffset == 0) {
                break;
            }
            at += info.NextEntryOffset;
        }
    }
    const DWORD error = GetLastError();
    if (error == ERROR_NO_MORE_FILES) {
        return entries;
    }
    // The handle opens a file too; only listing it fails.
    BY_HANDLE_FILE_INFORMATION opened{};
    if (GetFileInformationByHandle(dir.get(), &opened) &&
        (opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::unexpected(static_cast<DWORD>(ERROR_DIRECTORY));
    }
    return std::unexpected(error);
}

// Reads each result's files, into one buffer reused for every file; a result its day's index
// describes with the same stamps is taken from there instead.
class DayReader {
public:
    // Files modified before settled_before (in stamp ticks) go into the new index.
    std::vector<ResultFile> read(const fs::path& folder, const DayIndex& known, DayIndex& fresh,
                                 std::int64_t settled_before) {
        auto entries = read_entries(folder);
        if (!entries) {
            return {};
        }
        std::unordered_map<std::string_view, const Entry*> by_name;
        by_name.reserve(entries->size());
        for (const Entry& e : *entries) {
            by_name.emplace(e.name, &e);
        }
        std::vector<ResultFile> files;
        for (const Entry& e : *entries) {
            if (e.kind != Kind::file || !e.name.ends_with(kTextEnding)) {
                continue;
            }
            const auto it = by_name.find(meta_name(e.name));
            const Entry* meta =
                it != by_name.end() && it->second->kind == Kind::file ? it->second : nullptr;
            const std::optional<FileStamp> meta_stamp =
                meta ? std::optional(meta->stamp) : std::nullopt;
            if (const ResultFile* cached = known.find(e.name, e.stamp, meta_stamp)) {
                fresh.put(*cached, e.stamp, meta_stamp);
                files.push_back(*cached);
                continue;
            }
            ResultFile file;
            file.name = e.name;
            if (read_into(folder, e, files::ReadAs::text, buffer_)) {
                describe_text(file, buffer_);
            }
            if (meta) {
                file.has_meta = true;
                if (read_into(folder, *meta, files::ReadAs::meta, buffer_)) {
                    describe_metadata(file, buffer_);
                }
            }
            if (e.stamp.modified < settled_before &&
                (!meta_stamp || meta_stamp->modified < settled_before)) {
                fresh.put(file, e.stamp, meta_stamp);
            }
            files.push_back(std::move(file));
        }
        return files;
    }

private:
    std::string buffer_;

    bool read_into(const fs::path& folder, const Entry& e, files::ReadAs kind, std::string& out) {
        if ((e.attributes & kRemoteContent) != 0) {
            return false;
        }
        UniqueHandle handle = open_for_reading((folder / e.wide).c_str());
        return handle && !files::read_capped(handle.get(), kind, out);
    }
};

} // namespace

std::expected<std::vector<ResultDay>, std::error_code> scan_results(const fs::path& folder,
                                                                    const std::string& local_data) {
    if (folder.native().find(L'\0') != std::wstring::npos) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    auto entries = read_entries(folder);
    if (!entries) {
        if (entries.error() == ERROR_FILE_NOT_FOUND || entries.error() == ERROR_PATH_NOT_FOUND) {
            // The search cannot tell a missing folder from a file in its place.
            const DWORD attributes = GetFileAttributesW(folder.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                return std::vector<ResultDay>{};
            }
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return std::unexpected(std::error_code(ERROR_DIRECTORY, std::system_category()));
            }
        }
        return std::unexpected(
            std::error_code(static_cast<int>(entries.error()), std::system_category()));
    }
    // A result written in the last two seconds is read again next time: a file-system clock
    // of coarse ticks (FAT's two seconds) could give a second write within that time the same
    // stamp. File times count 100 ns.
    constexpr std::int64_t kSettle = 2 * 10'000'000;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::int64_t settled_before = ticks(now) - kSettle;
    DayReader reader;
    std::vector<ResultDay> days;
    for (const Entry& e : *entries) {
        if (e.kind != Kind::folder || !is_day_name(e.name)) {
            continue;
        }
        files::remove_stale_temporaries(folder / e.wide);
        const auto index_file = DayIndex::file_for(local_data, folder, e.name);
        const DayIndex known = index_file ? DayIndex::load(*index_file) : DayIndex{};
        DayIndex fresh;
        std::vector<ResultFile> files = reader.read(folder / e.wide, known, fresh, settled_before);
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
