/*
 * Converts between UTF-8 text and native paths, and finds the file that a replacement should
 * really land on.
 */
#include "files/files.h"

namespace quillmere::files {

namespace fs = std::filesystem;

fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::expected<fs::path, std::error_code> replaced_file(const fs::path& file) {
    if (file.native().find(fs::path::value_type{}) != fs::path::string_type::npos) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    std::error_code ec;
    // Anything but a link, a missing file included, is its own target.
    if (fs::symlink_status(file, ec).type() != fs::file_type::symlink) {
        return file;
    }
    // Renaming over the link itself would replace the link and leave its target unchanged.
    fs::path target = fs::weakly_canonical(file, ec);
    if (ec) {
        return std::unexpected(ec);
    }
    return target;
}

} // namespace quillmere::files
