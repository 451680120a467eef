#include <windows.h>

#include <shellapi.h>

#include "platform/installer.h"
#include "platform/win_error.h"
#include "text/wide.h"

namespace quillmere::platform {

std::expected<void, std::string> start_passive_installer(const std::string& installer_path) {
    const InstallerLaunch launch = passive_installer_launch(installer_path);
    const std::wstring program = text::to_wide(launch.program);
    const std::wstring parameters = text::to_wide(launch.parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // The shell (not CreateProcess) starts it, so an installer that needs administrator rights
    // gets the elevation prompt. NOASYNC: the start is complete before the application ends.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
        return std::unexpected(windows_error_text(GetLastError()));
    }
    return {};
}

} // namespace quillmere::platform
