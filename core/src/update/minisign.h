#pragma once
// minisign signatures checked with libsodium: the public key and the signature travel as base64
// of the files the minisign tool writes.
#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::update {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<unsigned char, 32> key{};
};

struct Signature {
    bool prehashed = false; // "ED": over the BLAKE2b-512 hash of the file; "Ed": over the file
    KeyId key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;                      // after "trusted comment: "
    std::array<unsigned char, 64> global_signature{}; // over signature + trusted comment
};

// Base64 of a minisign public-key file (a comment line and the key line).
std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_file);

// Base64 of a minisign signature file (four lines).
std::expected<Signature, std::string> parse_signature(std::string_view base64_file);

// The trusted comment a release is signed with: "quillmere <version> <platform>". The global
// signature covers it, so it binds the signed file to the version and platform it was built as.
std::string release_comment(std::string_view version, std::string_view platform);

// Succeeds only when the trusted comment names this version and platform (the release's own
// words may follow after a space). Only the comment's text is compared: verify_file
// authenticates it.
std::expected<void, std::string> check_release_comment(const Signature& signature,
                                                       std::string_view version,
                                                       std::string_view platform);

// Succeeds only when the signature is by this key, over this file's bytes, and its trusted
// comment is the signer's own; each refusal names what did not match.
std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                             const std::filesystem::path& file);

} // namespace quillmere::update
