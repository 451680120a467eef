#pragma once
// The seams to the window itself: the clipboard, and the page's answer when the window asks it
// to save a run before closing. The shell provides the real ones; tests record.
#include <expected>
#include <optional>
#include <string>

namespace quillmere {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Puts the text on the system clipboard, replacing what was there.
    virtual std::expected<void, std::string> copy_text(const std::string& text) = 0;
};

class CloseReplies {
public:
    virtual ~CloseReplies() = default;
    // The page's answer to "close-requested": nullopt once the run is stopped and saved, else
    // the text of what failed. Called on the window's thread.
    virtual void close_ready(const std::optional<std::string>& error) = 0;
};

// Without a window there is no clipboard, and nobody waits for a close.
Clipboard& no_clipboard();
CloseReplies& no_close_replies();

} // namespace quillmere
