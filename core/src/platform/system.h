#pragma once
// The operating system behind the command seams: folders of this user and the default open
// action. Each platform has its own implementation file.
#include <memory>

#include "platform/seams.h"

namespace quillmere {

// Executable path, per-user local application-data folder (joined with the identifier) and the
// temporary folder, as far as the platform can tell.
AppPaths system_app_paths();

// The default open action of the platform (xdg-open on Linux, the shell's open verb on Windows).
std::unique_ptr<Opener> make_system_opener();

} // namespace quillmere
