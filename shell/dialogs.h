#pragma once
// The file dialogs of the command seam, shown by Qt: native where the platform offers them.
#include <optional>
#include <string>

#include "dialogs/dialogs.h"

namespace quillmere::shell {

// Called on a worker thread: each call posts the dialog to the GUI thread and blocks until the
// user closes it. The dialogs have no owner window and are not modal, so the main window stays
// usable and two calls show two dialogs side by side.
class QtDialogs final : public Dialogs {
public:
    QtDialogs();

    std::optional<std::string> pick_folder(const std::string& title) override;
    std::optional<std::string> save_file(const SaveDialogSpec& spec) override;
    std::optional<std::string> open_file(const OpenDialogSpec& spec) override;
};

} // namespace quillmere::shell
