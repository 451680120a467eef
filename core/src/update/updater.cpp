/*
 * Finds out whether a newer release is on offer and, as a separate step, installs it. The manifest
 * that check_for_update returns is what download_and_install takes as its offer, and both stop at
 * the first failing step and pass its text up. No state is kept between the two, so the second
 * parses the key and signature again and repeats the release comment check itself.
 */
#include "update/updater.h"

#include <cstdlib>

#include "net/commands.h"
#include "quillmere/deployment.h"
#include "update/install.h"
#include "update/minisign.h"
#include "update/semver.h"

namespace quillmere::update {

UpdateSettings built_in_update_settings() {
    UpdateSettings settings{std::string(deployment::update_endpoint),
                            std::string(deployment::update_public_key),
                            std::string(deployment::version)};
#if QUILLMERE_TEST_UPDATE_OVERRIDE
    // getenv returns null only for an unset variable, so one set to an empty text still replaces
    // the built-in value.
    if (const char* endpoint = std::getenv("QUILLMERE_TEST_UPDATE_ENDPOINT")) {
        settings.endpoint = endpoint;
    }
    if (const char* key = std::getenv("QUILLMERE_TEST_UPDATE_PUBLIC_KEY")) {
        settings.public_key = key;
    }
#endif
    return settings;
}

std::expected<std::optional<Manifest>, std::string>
check_for_update(const UpdateSettings& settings, const SystemProxySource& system) {
    if (settings.public_key.empty()) {
        return std::unexpected("这个版本没有配置更新公钥");
    }
    // The parsed key is dropped here; parsing it now reports an unusable key before any request is
    // sent.
    if (auto key = parse_public_key(settings.public_key); !key) {
        return std::unexpected(std::move(key).error());
    }
    auto response = http_request({"GET", settings.endpoint, {}, std::nullopt, std::nullopt}, system,
                                 kManifestLimit);
    if (!response) {
        return std::unexpected(std::move(response).error());
    }
    if (response->status < 200 || response->status > 299) {
        return std::unexpected("获取更新清单失败：服务器回答 HTTP " +
                               std::to_string(response->status));
    }
    auto manifest = parse_manifest(response->body, current_platform());
    if (!manifest) {
        return std::unexpected(std::move(manifest).error());
    }
    const auto offered = parse_semver(manifest->version);
    const auto running = parse_semver(settings.current_version);
    // An equal or older offer ends here as "no update", before its signature is looked at. A
    // running version that does not parse also gives nullopt, not an error.
    if (!running || compare(*offered, *running) <= 0) {
        return std::nullopt;
    }
    // An old release, validly signed, must not be offered as a newer version.
    auto signature = parse_signature(manifest->signature);
    if (!signature) {
        return std::unexpected(std::move(signature).error());
    }
    if (auto bound = check_release_comment(*signature, manifest->version, current_platform());
        !bound) {
        return std::unexpected(std::move(bound).error());
    }
    return manifest;
}

std::expected<void, std::string> download_and_install(const UpdateSettings& settings,
                                                      const Manifest& offer,
                                                      const std::filesystem::path& executable,
                                                      const ProgressListener& progress,
                                                      const SystemProxySource& system) {
    // The key, the signature and its release comment are all checked before the download, so a bad
    // one costs no transfer.
    auto key = parse_public_key(settings.public_key);
    if (!key) {
        return std::unexpected(std::move(key).error());
    }
    auto signature = parse_signature(offer.signature);
    if (!signature) {
        return std::unexpected(std::move(signature).error());
    }
    if (auto bound = check_release_comment(*signature, offer.version, current_platform()); !bound) {
        return std::unexpected(std::move(bound).error());
    }
    auto folder = staging_folder(executable);
    if (!folder) {
        return std::unexpected(std::move(folder).error());
    }
    auto file = download_to_folder(offer.url, *folder, settings.size_limit, progress, system);
    if (!file) {
        return std::unexpected(std::move(file).error());
    }
    // The signature covers the file's content, so this has to stand between the download and
    // install_update.
    if (auto verified = verify_file(*key, *signature, file->path()); !verified) {
        return std::unexpected(std::move(verified).error());
    }
    if (auto installed = install_update(file->path(), executable); !installed) {
        return std::unexpected(std::move(installed).error());
    }
    // Reached only after the install succeeded; every earlier return destroys `file` without this
    // call.
    file->release();
    return {};
}

void clear_stale_downloads(const std::filesystem::path& executable) {
    if (auto folder = staging_folder(executable)) {
        remove_stale_downloads(*folder);
    }
}

} // namespace quillmere::update
