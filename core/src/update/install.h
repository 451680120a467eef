#pragma once
// Putting a verified update in place. On Linux the download is the new executable and replaces
// the running one; on Windows it is an installer started in passive mode.
#include <expected>
#include <filesystem>
#include <string>

namespace quillmere::update {

// The folder the download is written to. Refuses, before anything is written, when the update
// could not be put in place from there (an executable the package manager installed).
std::expected<std::filesystem::path, std::string>
staging_folder(const std::filesystem::path& executable);

// Installs the verified download. The file is consumed on success (moved or handed over).
std::expected<void, std::string> install_update(const std::filesystem::path& downloaded,
                                                const std::filesystem::path& executable);

} // namespace quillmere::update
