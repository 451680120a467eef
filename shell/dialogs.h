#pragma once
#include "bridge/context.h"

namespace quillmere::shell {

class QtDialogs final : public Dialogs {
public:
    std::optional<std::string> pick_folder(const std::string&) override { return std::nullopt; }
    std::optional<std::string> save_file(const SaveDialogSpec&) override { return std::nullopt; }
};

} // namespace quillmere::shell
