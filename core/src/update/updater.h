#pragma once
// The update facility: check the signed manifest, then download, verify and install the offer.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "net/system_proxy.h"
#include "update/download.h"
#include "update/manifest.h"

namespace quillmere::update {

struct UpdateSettings {
    std::string endpoint;   // the manifest's address
    std::string public_key; // base64 of the minisign public-key file
    std::string current_version;
    std::uint64_t size_limit = kDownloadLimitBytes;
};

// The settings this build carries. Only a build configured with the test option lets
// QUILLMERE_TEST_UPDATE_ENDPOINT and QUILLMERE_TEST_UPDATE_PUBLIC_KEY replace them.
UpdateSettings built_in_update_settings();

// Fetches the manifest under the client's HTTP rules; the offer when its version is newer than
// the running one, nullopt when it is not.
std::expected<std::optional<Manifest>, std::string>
check_for_update(const UpdateSettings& settings,
                 const SystemProxySource& system = process_proxy_source());

// Downloads the offer beside where it will go, installs it only when its signature verifies
// against the configured key, and leaves nothing behind when any step fails.
std::expected<void, std::string>
download_and_install(const UpdateSettings& settings, const Manifest& offer,
                     const std::filesystem::path& executable, const ProgressListener& progress,
                     const SystemProxySource& system = process_proxy_source());

// Called at start: removes what downloads of killed clients left where updates are staged.
void clear_stale_downloads(const std::filesystem::path& executable);

} // namespace quillmere::update
