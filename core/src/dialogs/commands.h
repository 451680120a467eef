#pragma once
// The commands behind the native dialogs: choosing a folder and saving a text where the user
// chooses.
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "dialogs/dialogs.h"

namespace quillmere {

struct PickFolderArgs {
    std::string title;
    static constexpr auto fields() {
        return std::make_tuple(std::pair{"title", &PickFolderArgs::title});
    }
};

struct SaveTextArgs {
    std::string default_name;
    std::string content;
    static constexpr auto fields() {
        return std::make_tuple(std::pair{"defaultName", &SaveTextArgs::default_name},
                               std::pair{"content", &SaveTextArgs::content});
    }
};

std::expected<std::optional<std::string>, std::string> pick_folder(const PickFolderArgs& args,
                                                                   Dialogs& dialogs);
std::expected<std::optional<std::string>, std::string> save_text(const SaveTextArgs& args,
                                                                 Dialogs& dialogs);

} // namespace quillmere
