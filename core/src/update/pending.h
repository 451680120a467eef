#pragma once
// The update a check offered, kept between the check and the installation.
#include <mutex>
#include <optional>

#include "update/manifest.h"

namespace quillmere::update {

// The offer the last check found, kept for the installation that follows it, so that the page
// can only install what the manifest offered.
class PendingUpdate {
public:
    void offer(std::optional<Manifest> manifest);
    // The kept offer, taken away: one installation per check.
    std::optional<Manifest> take();

private:
    std::mutex mutex_;
    std::optional<Manifest> manifest_;
};

// The process's one offer, unless a test keeps its own.
PendingUpdate& process_pending_update();

} // namespace quillmere::update
