#pragma once
// Keys and signatures for the tests of the update facility: made by the real minisign tool on
// Linux, in its formats with libsodium on Windows.
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::update::signing {

std::string to_base64(std::string_view bytes);
std::string from_base64(std::string_view text);

// A key pair without a password in `folder`, as `minisign -G -W` makes it.
struct MinisignKey {
    std::filesystem::path secret_file;
    std::string public_key; // base64 of the public-key file, as the client is configured
};
MinisignKey make_minisign_key(const std::filesystem::path& folder, const std::string& name);

enum class SignatureForm { legacy, prehashed };

// Base64 of the signature file `minisign -S` writes for `file` (legacy with -l).
std::string minisign_signature(const MinisignKey& key, const std::filesystem::path& file,
                               SignatureForm form,
                               const std::string& trusted_comment = "timestamp:1 file:update");

} // namespace quillmere::update::signing
