#pragma once
// The update commands the page's update and process interfaces call: check, install with
// progress events, and restart.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/context.h"
#include "net/system_proxy.h"
#include "update/manifest.h"
#include "update/pending.h"
#include "update/updater.h"

namespace quillmere::update {

// What the page learns of an offer.
struct UpdateOffer {
    std::string version;
    std::optional<std::string> body; // the release notes
    std::optional<std::string> date;
};
inline void to_json(nlohmann::ordered_json& j, const UpdateOffer& o) {
    j = {{"version", o.version},
         {"body", o.body ? nlohmann::ordered_json(*o.body) : nlohmann::ordered_json(nullptr)},
         {"date", o.date ? nlohmann::ordered_json(*o.date) : nlohmann::ordered_json(nullptr)}};
}

// Starts the client again once this process has let go of the web profile; the shell's.
class Relauncher {
public:
    virtual ~Relauncher() = default;
    virtual std::expected<void, std::string> relaunch() = 0;
};

// For a host without a window shell: it cannot restart.
Relauncher& no_relauncher();

std::expected<std::optional<UpdateOffer>, std::string>
update_check(PendingUpdate& pending, const UpdateSettings& settings,
             const SystemProxySource& system = process_proxy_source());

// Reports the download as "update-progress" events {event, data}: "Started" {contentLength},
// "Progress" {chunkLength} per piece, "Finished" {}; answers once the update is installed.
std::expected<void, std::string>
update_install(PendingUpdate& pending, const UpdateSettings& settings,
               const std::filesystem::path& executable, EventSink& events,
               const SystemProxySource& system = process_proxy_source());

} // namespace quillmere::update
