#include "window/commands.h"

namespace quillmere {
namespace {

class NoClipboard final : public Clipboard {
public:
    std::expected<void, std::string> copy_text(const std::string&) override {
        return std::unexpected(std::string("无法复制：没有可用的剪贴板"));
    }
};

class NoCloseReplies final : public CloseReplies {
public:
    void close_ready(const std::optional<std::string>&) override {}
};

} // namespace

Clipboard& no_clipboard() {
    static NoClipboard clipboard;
    return clipboard;
}

CloseReplies& no_close_replies() {
    static NoCloseReplies replies;
    return replies;
}

std::expected<void, std::string> close_ready(const CloseReadyArgs& args, CloseReplies& replies) {
    replies.close_ready(args.error);
    return {};
}

std::expected<void, std::string> copy_text(const CopyTextArgs& args, Clipboard& clipboard) {
    return clipboard.copy_text(args.text);
}

} // namespace quillmere
