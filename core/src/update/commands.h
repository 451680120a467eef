#pragma once
// The update commands the page's update and process interfaces call: check, install with
// progress events, and restart.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "net/system_proxy.h"
#include "platform/seams.h"
#include "update/manifest.h"
#include "update/pending.h"
#include "update/relauncher.h"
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

// The commands take no arguments: the offer comes from the last check, the endpoint and the key
// are built in.
struct UpdateCheckArgs {
    static constexpr auto fields() { return std::make_tuple(); }
};
struct UpdateInstallArgs {
    static constexpr auto fields() { return std::make_tuple(); }
};
struct RelaunchArgs {
    static constexpr auto fields() { return std::make_tuple(); }
};

std::expected<std::optional<UpdateOffer>, std::string>
update_check(const UpdateCheckArgs& args, PendingUpdate& pending, const UpdateSettings& settings,
             const SystemProxySource& system = process_proxy_source());

// Reports the download as "update-progress" events {event, data}: "Started" {contentLength},
// "Progress" {chunkLength} per piece, "Finished" {}; answers once the update is installed.
std::expected<void, std::string>
update_install(const UpdateInstallArgs& args, PendingUpdate& pending,
               const UpdateSettings& settings, const std::filesystem::path& executable,
               EventSink& events, const SystemProxySource& system = process_proxy_source());

// Asks the shell to restart; the page keeps its settings, this process ends with status 0.
std::expected<void, std::string> relaunch(const RelaunchArgs& args, Relauncher& relauncher);

} // namespace quillmere::update
