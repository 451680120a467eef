/*
 * Connects the page's update commands to the updater. A check stores the manifest it found in a
 * PendingUpdate, and an install takes it out again, so an install needs a successful check before
 * it. While the download runs, its events are turned into JSON and emitted to the page. Failures
 * travel back as text in the expected's error.
 */
#include "update/commands.h"

#include <utility>

namespace quillmere::update {
namespace {

nlohmann::ordered_json progress_payload(const DownloadEvent& e) {
    using Json = nlohmann::ordered_json;
    switch (e.kind) {
    case DownloadEvent::Kind::started:
        // A length the server did not announce goes out as null, so the key is present either way.
        return {{"event", "Started"},
                {"data",
                 {{"contentLength", e.content_length ? Json(*e.content_length) : Json(nullptr)}}}};
    case DownloadEvent::Kind::progress:
        return {{"event", "Progress"}, {"data", {{"chunkLength", e.chunk_length}}}};
    case DownloadEvent::Kind::finished:
        break;
    }
    // Json::object() keeps data an empty object here rather than null.
    return {{"event", "Finished"}, {"data", Json::object()}};
}

} // namespace

Relauncher& no_relauncher() {
    class Unavailable final : public Relauncher {
    public:
        std::expected<void, std::string> relaunch() override {
            return std::unexpected("这个程序不能自行重启");
        }
    };
    // One instance serves all callers and lives until the program ends, so the returned reference
    // stays valid.
    static Unavailable unavailable;
    return unavailable;
}

PendingUpdate& process_pending_update() {
    static PendingUpdate pending;
    return pending;
}

void PendingUpdate::offer(std::optional<Manifest> manifest) {
    const std::lock_guard lock(mutex_);
    manifest_ = std::move(manifest);
}

std::optional<Manifest> PendingUpdate::take() {
    const std::lock_guard lock(mutex_);
    // The exchange empties the slot under the same lock; a plain move would leave the optional
    // engaged with a moved-from manifest.
    return std::exchange(manifest_, std::nullopt);
}

std::expected<std::optional<UpdateOffer>, std::string>
update_check(const UpdateCheckArgs&, PendingUpdate& pending, const UpdateSettings& settings,
             const SystemProxySource& system) {
    auto offer = check_for_update(settings, system);
    if (!offer) {
        // A failed check also withdraws an offer from an earlier one.
        pending.offer(std::nullopt);
        return std::unexpected(std::move(offer).error());
    }
    pending.offer(*offer);
    if (!*offer) {
        // This is a success without an offer, not an error.
        return std::nullopt;
    }
    return UpdateOffer{(*offer)->version, (*offer)->notes, (*offer)->pub_date};
}

std::expected<void, std::string> update_install(const UpdateInstallArgs&, PendingUpdate& pending,
                                                const UpdateSettings& settings,
                                                const std::filesystem::path& executable,
                                                EventSink& events,
                                                const SystemProxySource& system) {
    // The offer is gone from here on, even if the download fails, so another try needs a new
    // check.
    const auto offer = pending.take();
    if (!offer) {
        return std::unexpected("没有待安装的更新，请先检查更新");
    }
    return download_and_install(
        settings, *offer, executable,
        [&](const DownloadEvent& e) { events.emit("update-progress", progress_payload(e)); },
        system);
}

std::expected<void, std::string> relaunch(const RelaunchArgs&, Relauncher& relauncher) {
    return relauncher.relaunch();
}

} // namespace quillmere::update
