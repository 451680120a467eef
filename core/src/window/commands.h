#pragma once
// The commands of the window itself: the page's answer to a close, and copying to the clipboard.
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "window/seams.h"

namespace quillmere {

struct CloseReadyArgs {
    std::optional<std::string> error; // null: stopped and saved
    static constexpr auto fields() {
        return std::make_tuple(std::pair{"error", &CloseReadyArgs::error});
    }
};

struct CopyTextArgs {
    std::string text;
    static constexpr auto fields() {
        return std::make_tuple(std::pair{"text", &CopyTextArgs::text});
    }
};

std::expected<void, std::string> close_ready(const CloseReadyArgs& args, CloseReplies& replies);
std::expected<void, std::string> copy_text(const CopyTextArgs& args, Clipboard& clipboard);

} // namespace quillmere
