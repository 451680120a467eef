#pragma once
// File operations shared by the commands that write and read files. Errors come back as the
// system's error, to which the commands add their own phrase and path. A path holding a NUL byte is
// refused with "Invalid argument" instead of being cut short at it by the system call.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quillmere::files {

// Paths cross the command boundary as UTF-8 text; inside they are std::filesystem paths,
// converted here deliberately so that the same code is right on Windows.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// Creates the folder with every missing parent; an existing folder is no error.
std::error_code make_directories(const std::filesystem::path& folder);

// Replaces the file's content as one step: the bytes go to a new file in the same folder, are
// flushed to the disk and then renamed over the target, so a crash or a full disk leaves either
// the old file or the new one, never a torn one.
std::error_code write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Creates or truncates the file and writes the bytes into it, keeping the file itself (its
// permissions, owner and links) as it was. A failed write may leave it partly written.
std::error_code write_file_in_place(const std::filesystem::path& file, std::string_view bytes);

// The whole file; a file that is not well-formed UTF-8 is an error (illegal byte sequence).
std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& file);

} // namespace quillmere::files
