#include "platform/installer.h"

#include "text/ascii.h"

namespace quillmere::platform {
namespace {

bool ends_with_msi(std::string_view path) {
    return path.size() >= 4 && text::ascii_iequal(path.substr(path.size() - 4), ".msi");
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
