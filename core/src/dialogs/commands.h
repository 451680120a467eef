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

// `title` and `startFolder` may be null or missing: the dialog's fixed title, the system's
// default place.
struct SaveTextArgs {
    std::string default_name;
    std::string content;
    std::optional<std::string> title = std::nullopt;
    std::optional<std::string> start_folder = std::nullopt;
    static constexpr auto fields() {
        using A = SaveTextArgs;
        return std::make_tuple(std::pair{"defaultName", &A::default_name},
                               std::pair{"content", &A::content}, std::pair{"title", &A::title},
                               std::pair{"startFolder", &A::start_folder});
    }
};

std::expected<std::optional<std::string>, std::string> pick_folder(const PickFolderArgs& args,
                                                                   Dialogs& dialogs);
std::expected<std::optional<std::string>, std::string> save_text(const SaveTextArgs& args,
                                                                 Dialogs& dialogs);

} // namespace quillmere
