// Keys and signatures in minisign's formats, made with libsodium: the minisign tool is a Linux
// program, which a Windows program under Wine cannot run. The secret-key file is this file's own
// (key id, then libsodium's secret key); the public key and the signatures are minisign's.
#include <array>
#include <cstdio>
#include <stdexcept>

#include <sodium.h>

#include "signing.h"
#include "test_support.h"

namespace quillmere::update::signing {
namespace {

constexpr std::size_t kIdBytes = 8;

std::string bytes_of(const unsigned char* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The secret key must be crypto_sign_SECRETKEYBYTES long: only its pointer reaches libsodium, so a
// shorter one would be read past its end.
std::string detached_signature(std::string_view message, std::string_view secret_key) {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char*>(secret_key.data()));
    return bytes_of(signature.data(), signature.size());
}

} // namespace

MinisignKey make_minisign_key(const std::filesystem::path& folder, const std::string& name) {
    // Has to come before the random bytes and the key pair. A result of 1 means libsodium was
    // already started, so only a negative one is a failure.
    if (sodium_init() < 0) {
        throw std::runtime_error("cannot start libsodium");
    }
    std::array<unsigned char, kIdBytes> id{};
    randombytes_buf(id.data(), id.size());
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    crypto_sign_keypair(public_key.data(), secret_key.data());

    // minisign shows the id as the little-endian number it reads the bytes as.
    std::string id_text;
    // Walks from the last byte to the first: id bytes 01 02 03 04 05 06 07 08 are shown as
    // 0807060504030201.
    for (std::size_t i = id.size(); i-- > 0;) {
        // Two digits and the terminating NUL.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", id[i]);
        id_text += hex;
    }
    const std::string id_bytes = bytes_of(id.data(), id.size());
    // The second line encodes 42 bytes: the two letters "Ed", the 8 id bytes and the 32 bytes of
    // the public key.
    const std::string public_file =
        "untrusted comment: minisign public key " + id_text + "\n" +
        to_base64("Ed" + id_bytes + bytes_of(public_key.data(), public_key.size())) + "\n";
    const auto secret = folder / (name + ".key");
    quillmere::testing::write_bytes(secret,
                                    id_bytes + bytes_of(secret_key.data(), secret_key.size()));
    quillmere::testing::write_bytes(folder / (name + ".pub"), public_file);
    // The whole file is encoded once more, comment line included, so the key inside it is base64
    // within base64.
    return {secret, to_base64(public_file)};
}

std::string minisign_signature(const MinisignKey& key, const std::filesystem::path& file,
                               SignatureForm form, const std::string& trusted_comment) {
    const std::string secret_file = quillmere::testing::read_bytes(key.secret_file);
    // Undoes the layout written by make_minisign_key: the first 8 bytes are the id and the rest is
    // the secret key.
    const std::string id = secret_file.substr(0, kIdBytes);
    const std::string secret_key = secret_file.substr(kIdBytes);
    const std::string content = quillmere::testing::read_bytes(file);
    std::string message = content;
    // The prehashed form signs the 64-byte BLAKE2b hash of the content, the legacy form the
    // content itself.
    if (form == SignatureForm::prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(),
                           reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                           nullptr, 0);
        message = bytes_of(hash.data(), hash.size());
    }
    const std::string signature = detached_signature(message, secret_key);
    // Covers the signature together with the trusted comment, so neither can be exchanged without
    // breaking it.
    const std::string global = detached_signature(signature + trusted_comment, secret_key);
    // "Ed" marks a signature over the content and "ED" one over its hash. The id that follows must
    // equal the one in the public key, which is how a verifier tells that the keys belong
    // together.
    return to_base64("untrusted comment: signature from minisign secret key\n" +
                     to_base64((form == SignatureForm::legacy ? "Ed" : "ED") + id + signature) +
                     "\ntrusted comment: " + trusted_comment + "\n" + to_base64(global) + "\n");
}

} // namespace quillmere::update::signing
