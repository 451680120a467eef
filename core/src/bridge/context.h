#pragma once
// What a command may need besides its arguments: the shared state and the seams to the
// window shell and the operating system. The shell provides the real ones; tests their doubles.
#include "dialogs/dialogs.h"
#include "net/app_state.h"
#include "platform/seams.h"
#include "secrets/protector.h"
#include "update/pending.h"
#include "update/relauncher.h"
#include "window/seams.h"

namespace quillmere {

struct CommandContext {
    AppState& state;
    EventSink& events;
    Dialogs& dialogs;
    Opener& opener;
    const AppPaths& paths;
    // The process-wide protector unless a test gives its own.
    SecretProtector& secrets = system_secret_protector();
    // The offer of the last update check, kept for its installation.
    update::PendingUpdate& pending_update = update::process_pending_update();
    // Restarts the client; without a window shell there is nothing to restart.
    update::Relauncher& relauncher = update::no_relauncher();
    // The window's clipboard and the receiver of the page's answer to a close.
    Clipboard& clipboard = no_clipboard();
    CloseReplies& close_replies = no_close_replies();
};

} // namespace quillmere
