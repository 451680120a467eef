/*
 * Win32 side of saving, reading and deleting files. A group save starts in save_files, which
 * prepares the day folder and hands a WinFolder to save_group; that runs the order of temporaries,
 * renames and clean-up through the SaveFolder operations. Reads check the day folder, open the
 * file without following a link, test its type and size on the open handle, and pass a read
 * callback to the capped readers. Errors travel as std::error_code, mostly taken from the thread's
 * last Windows error, so it has to be fetched before another call can change it.
 */
#include <windows.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "files/capped_read.h"
#include "files/files.h"
#include "files/group_save.h"
#include "files/temporary_name.h"
#include "files/win_handle.h"
#include "platform/win_error.h"
#include "text/unicode.h"
#include "text/wide.h"

namespace quillmere::files {
namespace {

namespace fs = std::filesystem;
using platform::last_windows_error;

// The Win32 calls take c_str() and stop at the first NUL, so a path holding "a", NUL, "b" would
// act on "a". Callers refuse such a path before touching the disk.
bool has_nul(const fs::path& path) {
    return path.native().find(L'\0') != std::wstring::npos;
}

std::error_code invalid_path() {
    return std::make_error_code(std::errc::invalid_argument);
}

std::error_code windows_error(DWORD code) {
    return {static_cast<int>(code), std::system_category()};
}

// Succeeds only when every byte has been accepted; empty input succeeds without a write. Writing
// starts at the handle's current position, which lets wipe_and_remove call it repeatedly to move
// through a file.
std::error_code write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, so a larger size has to be split before the cast: 2.5 GiB
        // goes out as 1 GiB, 1 GiB and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            return last_windows_error();
        }
        // Advances by what was really written, so a short write is continued with the remaining
        // bytes.
        bytes.remove_prefix(written);
    }
    return {};
}

// The day folder itself, never through a link or junction: a link is refused as a name the
// system cannot resolve, anything else that is not a folder as an invalid folder name.
std::error_code check_day_folder(const fs::path& day) {
    // GetFileAttributesW describes a link itself and not its target, which is what makes the next
    // test possible.
    const DWORD attributes = GetFileAttributesW(day.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_windows_error();
    }
    // Tested before the directory bit because a junction carries both bits and would otherwise
    // pass as a plain folder.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return windows_error(ERROR_CANT_RESOLVE_FILENAME);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return windows_error(ERROR_DIRECTORY);
    }
    return {};
}

// Another program that holds the old file open (the listing, a virus scanner, the search
// indexer) keeps it from being renamed for that moment, so a refused rename is tried again for
// about a second. Write-through: the rename is on the disk when the call returns.
bool move_file(const fs::path& from, const fs::path& to, DWORD flags) {
    // Attempts 0 to 20 make 21 tries with 20 pauses of 50 ms between them. Any error other than
    // the two listed ends the loop at once, so a taken name or a missing file is reported without
    // delay.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 20) {
            // Callers learn the reason through GetLastError, so the code of the failed move is set
            // again just before returning.
            SetLastError(error);
            return false;
        }
        Sleep(50);
    }
}

// The day folder's operations for the group save, on its path.
class WinFolder final : public SaveFolder {
public:
    explicit WinFolder(fs::path folder) : folder_(std::move(folder)) {}

    // On return, a non-empty name means a file was created, even if writing it failed; save_group
    // relies on this to remove it. The name is cleared only when no file could be created.
    std::error_code write_temporary(std::string_view bytes, std::string& name) override {
        UniqueHandle file;
        // CREATE_NEW refuses a name already in use, so a collision draws another name and leaves
        // the existing file untouched. Any other error ends the loop.
        do {
            name = temporary_name(this_process());
            file.reset(CreateFileW(path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        } while (!file && GetLastError() == ERROR_FILE_EXISTS);
        if (!file) {
            const std::error_code failed = last_windows_error();
            name.clear();
            return failed;
        }
        if (auto ec = write_all(file.get(), bytes)) {
            return ec;
        }
        // The data is flushed before save_group renames the file to its final name. release()
        // gives up ownership first, so the handle is closed once and the result of that close can
        // be checked.
        if (!FlushFileBuffers(file.get()) || !CloseHandle(file.release())) {
            return last_windows_error();
        }
        return {};
    }

    // Replaces an existing target, which is how a new file takes the place of the old one in a
    // single step.
    std::error_code rename(const std::string& from, const std::string& to) override {
        return move_file(path(from), path(to), MOVEFILE_REPLACE_EXISTING) ? std::error_code{}
                                                                          : last_windows_error();
    }

    // The three results steer the caller: after taken it deletes the file set aside, after failed
    // it keeps that file and the first temporary, so that a later clearing can try again.
    PutBack put_back(const std::string& aside, const std::string& original) override {
        // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that is taken.
        if (move_file(path(aside), path(original), 0)) {
            return PutBack::restored;
        }
        const DWORD error = GetLastError();
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? PutBack::taken
                                                                           : PutBack::failed;
    }

    std::error_code remove(const std::string& name) override {
        return DeleteFileW(path(name).c_str()) ? std::error_code{} : last_windows_error();
    }

    bool exists(const std::string& name) override {
        return GetFileAttributesW(path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // A missing name answers false, so save_group goes on to create it.
    bool is_folder(const std::string& name) override {
        const DWORD attributes = GetFileAttributesW(path(name).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    // Every rename was written through already.
    void flush() override {}

    // Collects all names before returning, so clear_leftovers can rename and delete without
    // disturbing a running search. A search that finds nothing or fails gives an empty list.
    std::vector<std::string> leftover_names() override {
        std::vector<std::string> names;
        WIN32_FIND_DATAW data{};
        UniqueFind find(FindFirstFileExW((folder_ / L".quillmere-*").c_str(), FindExInfoBasic,
                                         &data, FindExSearchNameMatch, nullptr, 0));
        if (!find) {
            return names;
        }
        do {
            // A name without a UTF-8 form is no name of this program's.
            if (auto name = text::to_utf8_strict(data.cFileName)) {
                names.push_back(std::move(*name));
            }
        } while (FindNextFileW(find.get(), &data));
        return names;
    }

    // For save_group this means there was no old version to set aside, which is no failure: a
    // first save of the day meets it for its later files.
    bool is_missing(const std::error_code& ec) const override {
        return ec == windows_error(ERROR_FILE_NOT_FOUND) ||
               ec == windows_error(ERROR_PATH_NOT_FOUND);
    }
    // Makes save_group delete the old version when the longer name for setting it aside does not
    // fit.
    bool is_too_long(const std::error_code& ec) const override {
        return ec == windows_error(ERROR_FILENAME_EXCED_RANGE);
    }

private:
    fs::path folder_;

    fs::path path(const std::string& name) const { return folder_ / path_from_utf8(name); }
};

} // namespace

// The id goes into temporary names; clear_leftovers compares it with a leftover's writer to skip
// files of the running process.
unsigned long this_process() {
    return GetCurrentProcessId();
}

// Answers true only on proof. If the process cannot be opened for another reason, such as denied
// access, or its exit code cannot be read, it counts as running and its leftovers stay.
bool process_is_gone(unsigned long id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) {
        return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
    }
    // A process that has ended but is still held open by another answers its exit code.
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

namespace {

// One read of the file.
auto read_some_of(HANDLE file) {
    return [file](char* buffer, std::size_t room) -> std::expected<std::size_t, std::error_code> {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30));
        if (!ReadFile(file, buffer, want, &got, nullptr)) {
            return std::unexpected(last_windows_error());
        }
        return got;
    };
}

std::expected<std::uint64_t, std::error_code> size_of(HANDLE file) {
    // Pipes and devices are refused first, since only a disk file has a size to hold against a
    // limit.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return std::unexpected(make_error_code(FileError::not_a_regular_file));
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        return std::unexpected(last_windows_error());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

} // namespace

// Empties out before anything can fail, so text from an earlier call is not left behind when the
// size check fails.
std::error_code read_capped(HANDLE file, ReadAs kind, std::string& out) {
    out.clear();
    const auto size = size_of(file);
    if (!size) {
        return size.error();
    }
    return read_capped_with(*size, kind, out, read_some_of(file));
}

// Runs the clean-up that save_group performs at its start, without saving. It can also put old
// files back under their names, not only delete.
void remove_stale_temporaries(const fs::path& folder) {
    WinFolder day(folder);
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

bool is_writable_folder(const fs::path& folder) {
    if (has_nul(folder)) {
        return false;
    }
    // The folder's security and attributes are the system's to judge: a file is made and gone.
    const fs::path probe = folder / path_from_utf8(temporary_name(this_process()));
    // CREATE_NEW keeps the probe from opening an existing file, and FILE_FLAG_DELETE_ON_CLOSE
    // makes the CloseHandle below remove it.
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

// The flag in SaveFailure is true when the day folder could not be prepared, with the folder's
// path, and false when one file of the group failed, with that file's path. No value means the
// group was saved.
std::optional<SaveFailure> save_files(const fs::path& root, std::string_view day,
                                      std::span<const FileContent> files) {
    const fs::path day_path = root / path_from_utf8(day);
    if (has_nul(day_path)) {
        return SaveFailure{true, day_path, invalid_path()};
    }
    if (auto ec = make_directories(root)) {
        return SaveFailure{true, day_path, ec};
    }
    // The root was created with its parents above, so one level is left. An existing name is
    // accepted here, but it may be a file or a link, hence the check that follows.
    if (!CreateDirectoryW(day_path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return SaveFailure{true, day_path, last_windows_error()};
    }
    if (auto ec = check_day_folder(day_path)) {
        return SaveFailure{true, day_path, ec};
    }
    WinFolder ops(day_path);
    if (auto failed = save_group(ops, files)) {
        // failed->file is an index into files, so the group must be passed to save_group in the
        // same order.
        return SaveFailure{false, day_path / path_from_utf8(files[failed->file].name),
                           failed->error};
    }
    return std::nullopt;
}

namespace {

// Fallback of write_file_replacing for when no temporary can be created beside the target.
std::error_code write_file_in_place(const fs::path& file, std::string_view bytes) {
    // OPEN_ALWAYS and an explicit truncation keep an existing file's attributes and security,
    // which CREATE_ALWAYS would replace (and refuses outright for a hidden file).
    UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        return last_windows_error();
    }
    // A new handle stands at position 0, so this cuts the file to nothing. Without it, 10 bytes
    // written over a 50-byte file would leave 40 old bytes at the end.
    if (!SetEndOfFile(handle.get())) {
        return last_windows_error();
    }
    if (auto ec = write_all(handle.get(), bytes)) {
        return ec;
    }
    if (!CloseHandle(handle.release())) {
        return last_windows_error();
    }
    return {};
}

namespace {

// The file `name` of the day folder at day_path, not followed when it is a link.
std::expected<UniqueHandle, std::error_code> open_day_file(const fs::path& day_path,
                                                           std::string_view name) {
    if (name.find('\0') != std::string_view::npos) {
        return std::unexpected(invalid_path());
    }
    // The file itself, not what a link points at.
    const fs::path path = day_path / path_from_utf8(name);
    // Sharing read, write and delete lets other programs keep writing, renaming or removing the
    // file during the read. FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too, so it can be
    // reported as a folder below.
    UniqueHandle file(CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        return std::unexpected(last_windows_error());
    }
    // The attributes are read from the open handle, so they belong to the very file that will be
    // read, even if its name is given to another meanwhile.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) {
        return std::unexpected(last_windows_error());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::unexpected(windows_error(ERROR_CANT_RESOLVE_FILENAME));
    }
    return file;
}

// The day folder `day` of root, checked to be a folder and not a link.
std::expected<fs::path, std::error_code> result_day_path(const fs::path& root,
                                                         std::string_view day) {
    if (has_nul(root) || day.find('\0') != std::string_view::npos) {
        return std::unexpected(invalid_path());
    }
    fs::path day_path = root / path_from_utf8(day);
    if (auto ec = check_day_folder(day_path)) {
        return std::unexpected(ec);
    }
    return day_path;
}

// The file `name` of the day folder, neither followed when it is a link.
std::expected<UniqueHandle, std::error_code> open_result(const fs::path& root, std::string_view day,
                                                         std::string_view name) {
    // Refuses a bad name before the day folder is looked up. open_day_file tests it again because
    // ResultDay calls it directly.
    if (name.find('\0') != std::string_view::npos) {
        return std::unexpected(invalid_path());
    }
    const auto day_path = result_day_path(root, day);
    if (!day_path) {
        return std::unexpected(day_path.error());
    }
    return open_day_file(*day_path, name);
}

// The file's blocks within the limit of its kind.
std::error_code read_blocks_of(HANDLE file, ReadAs kind, std::span<char> buffer,
                               const std::function<bool(std::string_view)>& on_block) {
    const auto size = size_of(file);
    if (!size) {
        return size.error();
    }
    return read_blocks_with(*size, kind, buffer, on_block, read_some_of(file));
}

} // namespace

} // namespace

// Writes a full temporary beside the target and then swaps it in, so the target keeps its old
// content until the new one is complete. Only when the temporary cannot be created is the target
// written directly.
std::error_code write_file_replacing(const fs::path& file, std::string_view bytes) {
    const auto replaced = replaced_file(file);
    if (!replaced) {
        return replaced.error();
    }
    const fs::path& target = *replaced;
    // Chooses the swap below: ReplaceFileW needs an existing target, while a new file is simply
    // moved to its name.
    const bool exists = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
    // The same folder means the same volume, which the move needs because it is not allowed to
    // copy.
    const fs::path temporary =
        target.parent_path() / path_from_utf8(temporary_name(this_process()));
    UniqueHandle handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        return write_file_in_place(target, bytes);
    }
    std::error_code failed = write_all(handle.get(), bytes);
    if (!failed && !FlushFileBuffers(handle.get())) {
        failed = last_windows_error();
    }
    // Closes in every case, since the handle shares nothing and would block both the swap and the
    // deletion below. An earlier error is kept over one from closing.
    if (!CloseHandle(handle.release()) && !failed) {
        failed = last_windows_error();
    }
    if (!failed) {
        // ReplaceFileW gives the new file the old one's attributes and security.
        const bool replaced =
            exists ? ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                  REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                   : move_file(temporary, target, 0);
        if (!replaced) {
            failed = last_windows_error();
        }
    }
    if (failed) {
        DeleteFileW(temporary.c_str());
    }
    return failed;
}

std::expected<std::string, std::error_code>
read_result_file(const fs::path& root, std::string_view day, std::string_view name, ReadAs kind) {
    auto file = open_result(root, day, name);
    if (!file) {
        return std::unexpected(file.error());
    }
    std::string text;
    if (auto ec = read_capped(file->get(), kind, text)) {
        return std::unexpected(ec);
    }
    // Checked on the whole text, because a character of several bytes could be split between two
    // reads.
    if (!text::is_valid_utf8(text)) {
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return text;
}

// Keeps the checked folder path between reads; allocated in open and deleted by release.
struct ResultDay::Held {
    fs::path day_path;
};

void ResultDay::release(Held* held) {
    delete held;
}

// Checks the day folder once, so a missing folder or a link is reported here, before any file is
// asked for.
std::expected<ResultDay, std::error_code> ResultDay::open(const fs::path& root,
                                                          std::string_view day) {
    auto day_path = result_day_path(root, day);
    if (!day_path) {
        return std::unexpected(day_path.error());
    }
    return ResultDay(new Held{std::move(*day_path)});
}

std::error_code
ResultDay::read_blocks(std::string_view name, ReadAs kind, std::span<char> buffer,
                       const std::function<bool(std::string_view)>& on_block) const {
    auto file = open_day_file(held_->day_path, name);
    if (!file) {
        return file.error();
    }
    return read_blocks_of(file->get(), kind, buffer, on_block);
}

// Clears out before opening, so a file that cannot be opened leaves an empty string and not the
// previous file's text.
std::error_code ResultDay::read_whole(std::string_view name, ReadAs kind, std::string& out) const {
    out.clear();
    auto file = open_day_file(held_->day_path, name);
    if (!file) {
        return file.error();
    }
    return read_capped(file->get(), kind, out);
}

// Overwrites the file's present length with zeros, flushes, then deletes it. An error at any step
// returns before the deletion, so the file stays in place.
std::error_code wipe_and_remove(const fs::path& file) {
    if (has_nul(file)) {
        return invalid_path();
    }
    // FILE_FLAG_OPEN_REPARSE_POINT: a link in the file's place is only removed, never followed.
    UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        return last_windows_error();
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    LARGE_INTEGER size{};
    if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        !GetFileSizeEx(handle.get(), &size)) {
        return last_windows_error();
    }
    // A link skips the overwriting and goes straight to deletion, which removes the link itself.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        const std::string zeros(std::size_t{64} << 10, '\0');
        // Each write continues where the last one ended. For 150,000 bytes the chunks are 65,536,
        // 65,536 and 18,928; an empty file gets none.
        for (LONGLONG left = size.QuadPart; left > 0;) {
            const auto chunk = static_cast<std::size_t>(
                std::min<LONGLONG>(left, static_cast<LONGLONG>(zeros.size())));
            if (auto ec = write_all(handle.get(), std::string_view(zeros).substr(0, chunk))) {
                return ec;
            }
            left -= static_cast<LONGLONG>(chunk);
        }
        if (!FlushFileBuffers(handle.get())) {
            return last_windows_error();
        }
    }
    // Must come before DeleteFileW: the handle was opened without delete sharing, so the deletion
    // would fail while it is open.
    handle.reset();
    if (!DeleteFileW(file.c_str())) {
        return last_windows_error();
    }
    return {};
}

} // namespace quillmere::files
