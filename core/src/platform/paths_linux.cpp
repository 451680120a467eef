/*
 * Finds this user's folders on Linux through /proc and environment variables. Each part that
 * cannot be found stays an empty string and does not stop the others, so a caller must check each
 * member for itself.
 */
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/system.h"
#include "quillmere/deployment.h"

namespace quillmere {
namespace {

std::string local_data_dir() {
    namespace fs = std::filesystem;
    // Only an absolute path counts: an unset, empty or relative XDG_DATA_HOME falls through to
    // HOME, and HOME=/home/u gives /home/u/.local/share/ plus the identifier.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        return (fs::path(xdg) / deployment::identifier).string();
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return (fs::path(home) / ".local" / "share" / deployment::identifier).string();
    }
    return {};
}

} // namespace

AppPaths system_app_paths() {
    namespace fs = std::filesystem;
    AppPaths paths;
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        paths.executable = exe.string();
    }
    paths.local_data = local_data_dir();
    // The call clears ec when it succeeds, so an earlier failure to read the link does not spoil
    // this check.
    auto temp = fs::temp_directory_path(ec);
    if (!ec) {
        paths.temp = temp.string();
    }
    return paths;
}

} // namespace quillmere
