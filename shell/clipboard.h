#pragma once
// The system clipboard of the command seam. Called on the window's thread.
#include "window/seams.h"

namespace quillmere::shell {

class QtClipboard final : public Clipboard {
public:
    std::expected<void, std::string> copy_text(const std::string& text) override;
};

} // namespace quillmere::shell
