#pragma once
// File operations shared by the commands that write and read files. Errors come back as the
// system's error, to which the commands add their own phrase and path. A path holding a NUL byte is
// refused with "Invalid argument" instead of being cut short at it by the system call.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace quillmere::files {

// Paths cross the command boundary as UTF-8 text; inside they are std::filesystem paths,
// converted here deliberately so that the same code is right on Windows.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// What is read back at most: a text or a metadata document beyond this is refused whole rather
// than filling memory (a sparse file, a link to an endless device).
inline constexpr std::size_t kTextReadLimit = std::size_t{64} << 20;
inline constexpr std::size_t kMetaReadLimit = std::size_t{4} << 20;

// The store's own reasons, beside the system's.
enum class FileError {
    not_a_regular_file = 1,
    text_too_large,
    meta_too_large,
};
const std::error_category& file_error_category();
std::error_code make_error_code(FileError e);

// Creates the folder with every missing parent; an existing folder is no error.
std::error_code make_directories(const std::filesystem::path& folder);

// Whether this user may create files in the existing folder.
bool is_writable_folder(const std::filesystem::path& folder);

struct FileContent {
    std::string name; // inside the folder
    std::string_view bytes;
};

struct SaveFailure {
    bool folder = false; // the day folder failed, else the file at `path`
    std::filesystem::path path;
    std::error_code error;
};

// Saves the files into the day folder `day` of root as one group: the first file and the files
// that belong to it. The root is created with its parents; the day folder must be a real folder
// (a link is refused, not followed). Leftovers of saves killed midway are removed first. Every
// file is written in full to a temporary file of its own and flushed before anything is renamed,
// so a failure to write (a full disk) leaves every old file as it was. Then the old versions of
// the later files are moved aside (removed, for a name too long to be kept aside under), the
// first file is renamed into place, then the later ones, and what was moved aside is removed. A
// kill at any moment leaves the old group, the old first file alone (what was moved aside goes back
// at the next cleaning), the new first file with some or none of the later ones, or the new group:
// never a later file beside a first file of another save. A failed rename before the first file's
// puts the old files back; one after it leaves the new first file without the later files that did
// not land.
std::optional<SaveFailure> save_files(const std::filesystem::path& root, std::string_view day,
                                      std::span<const FileContent> files);

// Writes the bytes as the file's new content without ever leaving it cut short: they go to a
// temporary file beside it, flushed, which is then renamed over it, so a failure (a full disk)
// leaves the old file whole and no temporary behind. A link is followed to the file it stands
// for, which keeps the link; the old file's permissions (and, where it has one, its owner) pass
// to the new one. What cannot be replaced that way (a device, a file in a folder this user may
// not create files in, one whose owner cannot be kept) is written in place.
std::error_code write_file_replacing(const std::filesystem::path& file, std::string_view bytes);
// The file that write_file_replacing replaces for `file`: the one a link stands for, else the
// file itself (also when its state cannot be read: the write then reports why); a path holding
// a NUL byte is refused.
std::expected<std::filesystem::path, std::error_code>
replaced_file(const std::filesystem::path& file);

// Overwrites the file's bytes with zeros, flushed to the disk, then removes it: for a file that
// held a secret, whose blocks would otherwise keep it after its name is gone. A link is removed,
// never followed. (A copy-on-write filesystem or a drive's own remapping may still keep the old
// blocks; that is beyond what a program can reach.)
std::error_code wipe_and_remove(const std::filesystem::path& file);

enum class ReadAs { text, meta };

// The whole regular file `name` of the day folder `day` of root, well-formed UTF-8, within the
// limit of its kind. Neither the day folder nor the file is followed when it is a link.
std::expected<std::string, std::error_code> read_result_file(const std::filesystem::path& root,
                                                             std::string_view day,
                                                             std::string_view name, ReadAs kind);

// A day folder of root held open to read many of its files: each read opens only the file.
// Files are read as read_result_file reads them but not checked as UTF-8: neither the day folder
// nor a file is followed when it is a link, and a file beyond the limit of its kind is refused.
// read_blocks gives each read of at most buffer.size() bytes to on_block as it is, which answers
// false to stop; a file that grows past the limit while read is refused at that point.
class ResultDay {
public:
    static std::expected<ResultDay, std::error_code> open(const std::filesystem::path& root,
                                                          std::string_view day);

    std::error_code read_blocks(std::string_view name, ReadAs kind, std::span<char> buffer,
                                const std::function<bool(std::string_view)>& on_block) const;
    // The whole file, within the limit of its kind; out is left empty on an error.
    std::error_code read_whole(std::string_view name, ReadAs kind, std::string& out) const;

private:
    struct Held; // what each platform keeps of the open folder
    static void release(Held* held);
    explicit ResultDay(Held* held) : held_(held, &release) {}
    std::unique_ptr<Held, void (*)(Held*)> held_;
};

} // namespace quillmere::files

template <> struct std::is_error_code_enum<quillmere::files::FileError> : std::true_type {};
