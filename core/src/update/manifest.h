#pragma once
// The update manifest the service publishes: the offered version, its notes and date, and per
// platform where the download is and its minisign signature.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::update {

// A manifest is a few hundred bytes; notes are shown in a paragraph or two.
inline constexpr std::size_t kManifestLimit = 1024 * 1024;
inline constexpr std::size_t kNotesLimit = 20000; // code points; longer notes are cut

// The manifest's member name for the platform this client was built for.
std::string_view current_platform();

struct Manifest {
    std::string version; // a semantic version
    std::optional<std::string> notes;
    std::optional<std::string> pub_date; // RFC 3339
    std::string url;                     // of this platform's download
    std::string signature;               // base64 of the minisign signature file
};

// Reads the members the client needs for the given platform; anything that makes the offer
// unusable is an error of the check, in words the user can act on.
std::expected<Manifest, std::string> parse_manifest(std::string_view json_text,
                                                    std::string_view platform);

// Full date and time with a zone offset (2026-03-07T09:30:15Z, …15.25+08:00).
bool is_rfc3339_date_time(std::string_view text);

} // namespace quillmere::update
