#pragma once
// Starting a downloaded installer of the release in passive mode: it shows its progress and asks
// the user nothing. The update facility starts it and then ends the application, so the start
// returns as soon as the installer runs and does not wait for it.
#include <expected>
#include <string>
#include <string_view>

namespace quillmere::platform {

// What the shell is asked to start: the program and its arguments as one command-line text.
struct InstallerLaunch {
    std::string program;
    std::string parameters;
    bool operator==(const InstallerLaunch&) const = default;
};

// The release's setup program ("….exe") takes "/P" for passive mode and "/R" to start the
// client again when it is done. A Windows Installer package ("….msi", any case) goes to msiexec
// with "/passive" and without a restart of Windows.
InstallerLaunch passive_installer_launch(std::string_view installer_path);

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged:
// spaces and tabs inside quotes, backslashes doubled only where they precede a quote.
std::string quote_windows_argument(std::string_view argument);

// Starts the installer at the path (UTF-8) in passive mode; the error is the system's
// description, to which the caller adds its own phrase. Windows only.
std::expected<void, std::string> start_passive_installer(const std::string& installer_path);

} // namespace quillmere::platform
