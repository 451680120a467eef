#pragma once
// Links, folder opening and the native dialogs.
#include <expected>
#include <optional>
#include <string>

#include "bridge/commands.h"
#include "bridge/context.h"

namespace quillmere {

std::expected<void, std::string> open_external(const OpenExternalArgs& args, Opener& opener);
std::expected<std::string, std::string> open_results_dir(const RootArgs& args,
                                                         const AppPaths& paths, Opener& opener);
std::expected<std::optional<std::string>, std::string> pick_folder(const PickFolderArgs& args,
                                                                   Dialogs& dialogs);
std::expected<std::optional<std::string>, std::string> save_text(const SaveTextArgs& args,
                                                                 Dialogs& dialogs);

} // namespace quillmere
