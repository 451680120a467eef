/*
 * Turns a text into its stored form and back, under a key taken from an ordered list of sources.
 * Protecting uses the first source that yields a key, which may be made on the spot; recovering
 * only loads keys and tries them in turn until one opens the value. MasterKey owns the libsodium
 * allocation holding the key, and the library is initialised before any allocation or encryption.
 * The tag decides whether a key fits, so a wrong key and a damaged value both end as nullopt.
 */
#include "secrets/sodium_protector.h"

#include <sodium.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace quillmere {
namespace {

constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kMasterKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// The prefix is bound into the tag, so a value cannot be passed off under another version.
const unsigned char* prefix_data() {
    return reinterpret_cast<const unsigned char*>(kSodiumStoredPrefix.data());
}

// Repeated calls are fine: sodium_init returns 1 once initialised, and only a negative result is a
// failure.
void ensure_sodium() {
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

std::string to_base64(const std::vector<unsigned char>& bytes) {
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium_base642bin reports success even when it stops at a foreign
    // character, so comparing end with the text's end is what rejects trailing characters.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// A child forked while the key is held (the web engine starts its processes that way) would get
// its own copy of the key's page until it executes its program; it gets no such page at all.
void keep_out_of_children([[maybe_unused]] unsigned char* data) {
#if defined(__linux__)
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    // The -1 finds the key's last byte: with 4096-byte pages, a key at offset 4064 ends at 4095
    // and one page is marked; without it the following page would be included too.
    const auto last = (reinterpret_cast<std::uintptr_t>(data) + kMasterKeySize - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(first), last - first + page, MADV_DONTFORK);
#endif
}

} // namespace

MasterKey::MasterKey() {
    ensure_sodium();
    data_ = static_cast<unsigned char*>(sodium_malloc(kMasterKeySize));
    if (data_ == nullptr) {
        throw std::bad_alloc();
    }
    keep_out_of_children(data_);
    sodium_memzero(data_, kMasterKeySize);
}

MasterKey::MasterKey(const MasterKey& other) : MasterKey() {
    *this = other;
}

MasterKey& MasterKey::operator=(const MasterKey& other) {
    if (this != &other) {
        // A moved-from key holds null and needs memory of its own before the copy.
        if (data_ == nullptr) {
            *this = MasterKey();
        }
        std::memcpy(data_, other.data_, kMasterKeySize);
    }
    return *this;
}

MasterKey::MasterKey(MasterKey&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}

MasterKey& MasterKey::operator=(MasterKey&& other) noexcept {
    if (this != &other) {
        sodium_free(data_);
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

MasterKey::~MasterKey() {
    sodium_free(data_); // wipes the key; a null pointer is allowed
}

// Both keys must own memory: a moved-from one would hand sodium_memcmp a null pointer.
bool MasterKey::operator==(const MasterKey& other) const {
    return sodium_memcmp(data_, other.data_, kMasterKeySize) == 0;
}

MasterKey MasterKey::random() {
    MasterKey key;
    randombytes_buf(key.data_, kMasterKeySize);
    return key;
}

std::string seal(const MasterKey& key, std::string_view plain) {
    ensure_sodium();
    // Laid out as nonce, ciphertext, tag: a 5-byte text takes 24 + 5 + 16 = 45 bytes, which is 60
    // base64 characters, or 65 with the prefix.
    std::vector<unsigned char> sealed(kNonceSize + plain.size() + kTagSize);
    randombytes_buf(sealed.data(), kNonceSize);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        sealed.data() + kNonceSize, &written, reinterpret_cast<const unsigned char*>(plain.data()),
        plain.size(), prefix_data(), kSodiumStoredPrefix.size(), nullptr, sealed.data(),
        key.bytes().data());
    return std::string(kSodiumStoredPrefix) + to_base64(sealed);
}

std::optional<std::string> open_sealed(const MasterKey& key, std::string_view stored) {
    if (!stored.starts_with(kSodiumStoredPrefix)) {
        return std::nullopt;
    }
    ensure_sodium();
    auto sealed = from_base64(stored.substr(kSodiumStoredPrefix.size()));
    // Fewer than 40 bytes cannot hold a nonce and a tag, and would make the unsigned subtraction
    // below wrap; exactly 40 is a sealed empty text.
    if (!sealed || sealed->size() < kNonceSize + kTagSize) {
        return std::nullopt;
    }
    std::string plain(sealed->size() - kNonceSize - kTagSize, '\0');
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr,
            sealed->data() + kNonceSize, sealed->size() - kNonceSize, prefix_data(),
            kSodiumStoredPrefix.size(), sealed->data(), key.bytes().data()) != 0) {
        return std::nullopt;
    }
    plain.resize(length);
    return plain;
}

SodiumProtector::SodiumProtector(std::vector<std::unique_ptr<MasterKeySource>> sources)
    : sources_(std::move(sources)) {}

std::expected<std::string, std::string> SodiumProtector::protect(std::string_view plain) {
    std::string reasons;
    for (auto& source : sources_) {
        auto key = source->load_or_create();
        if (key) {
            return seal(*key, plain);
        }
        // A failed source only adds its reason; the caller sees the reasons only if no source
        // yields a key.
        reasons += (reasons.empty() ? "" : "；") + key.error();
    }
    return std::unexpected("密钥保护失败：" + reasons);
}

std::expected<std::optional<std::string>, std::string>
SodiumProtector::recover(std::string_view stored) {
    if (!stored.starts_with(kSodiumStoredPrefix)) {
        return std::nullopt;
    }
    std::string reasons;
    bool reached = false;
    for (auto& source : sources_) {
        auto key = source->load();
        if (!key) {
            reasons += (reasons.empty() ? "" : "；") + key.error();
            continue;
        }
        // A source that answers without a key still counts as reached, so finding no fitting key
        // gives nullopt rather than an error.
        reached = true;
        if (*key) {
            // A key that does not open the value is no error: a later source may hold the one it
            // was made under.
            if (auto plain = open_sealed(**key, stored)) {
                return plain;
            }
        }
    }
    if (!reached) {
        return std::unexpected("密钥恢复失败：" + reasons);
    }
    return std::nullopt;
}

} // namespace quillmere
