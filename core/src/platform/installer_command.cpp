#include "platform/installer.h"

namespace quillmere::platform {
namespace {

bool ends_with_msi(std::string_view path) {
    if (path.size() < 4) {
        return false;
    }
    const std::string_view end = path.substr(path.size() - 4);
    return end[0] == '.' && (end[1] | 0x20) == 'm' && (end[2] | 0x20) == 's' &&
           (end[3] | 0x20) == 'i';
}

} // namespace

std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each is doubled and the
        // quote itself escaped.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows the last backslashes, so they are doubled too.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

InstallerLaunch passive_installer_launch(std::string_view installer_path) {
    if (ends_with_msi(installer_path)) {
        return {"msiexec.exe",
                "/i " + quote_windows_argument(installer_path) + " /passive /norestart"};
    }
    return {std::string(installer_path), "/P /R"};
}

} // namespace quillmere::platform
