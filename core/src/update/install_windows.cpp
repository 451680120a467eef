#include <string>

#include <windows.h>

#include "platform/error_text.h"
#include "platform/installer.h"
#include "update/install.h"

namespace quillmere::update {

// The installer is downloaded beside the other temporary files of the user.
std::expected<std::filesystem::path, std::string>
staging_folder(const std::filesystem::path& /*executable*/) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        return std::unexpected("无法自动更新：找不到临时文件夹（" + platform::error_text(error) +
                               "）");
    }
    return folder;
}

// Passive mode: the client's installer shows its progress and asks nothing, and starts the client
// again when it is done (platform/installer.h).
std::expected<void, std::string> install_update(const std::filesystem::path& downloaded,
                                                const std::filesystem::path& /*executable*/) {
    std::filesystem::path installer = downloaded;
    installer.replace_extension(L".exe");
    std::error_code error;
    std::filesystem::rename(downloaded, installer, error);
    if (error) {
        return std::unexpected("安装更新失败：" + platform::error_text(error));
    }
    const std::u8string path = installer.u8string();
    if (auto started = platform::start_passive_installer(std::string(path.begin(), path.end()));
        !started) {
        return std::unexpected("安装更新失败：无法启动安装程序（" + started.error() + "）");
    }
    return {};
}

} // namespace quillmere::update
