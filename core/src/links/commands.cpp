#include "links/commands.h"

namespace quillmere {

std::expected<void, std::string> open_external(const OpenExternalArgs&, Opener&) {
    return std::unexpected("not available yet");
}

std::expected<std::string, std::string> open_results_dir(const RootArgs&, const AppPaths&,
                                                         Opener&) {
    return std::unexpected("not available yet");
}

std::expected<std::optional<std::string>, std::string> pick_folder(const PickFolderArgs&,
                                                                   Dialogs&) {
    return std::unexpected("not available yet");
}

std::expected<std::optional<std::string>, std::string> save_text(const SaveTextArgs&, Dialogs&) {
    return std::unexpected("not available yet");
}

} // namespace quillmere
