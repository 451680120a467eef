#pragma once
// Authenticated encryption of a text under a per-user master key: XChaCha20-Poly1305 with a
// fresh random nonce per value. Stored form: "qmk1:" + base64(nonce || ciphertext || tag).
#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/protector.h"

namespace quillmere {

inline constexpr std::string_view kSodiumStoredPrefix = "qmk1:";
inline constexpr std::size_t kMasterKeySize = 32;

// The key in libsodium's guarded memory: pages of its own, kept out of swap, fenced by guard
// pages and wiped when freed, so that no copy lingers in freed memory. Copies get their own.
class MasterKey {
public:
    MasterKey(); // all zero
    MasterKey(const MasterKey& other);
    MasterKey& operator=(const MasterKey& other);
    MasterKey(MasterKey&& other) noexcept;
    MasterKey& operator=(MasterKey&& other) noexcept;
    ~MasterKey();

    std::span<unsigned char, kMasterKeySize> bytes() { return span(); }
    std::span<const unsigned char, kMasterKeySize> bytes() const { return span(); }
    // In constant time.
    bool operator==(const MasterKey& other) const;

    static MasterKey random();

private:
    unsigned char* data_;
    std::span<unsigned char, kMasterKeySize> span() const {
        return std::span<unsigned char, kMasterKeySize>(data_, kMasterKeySize);
    }
};

// Where a master key is kept (the Secret Service, a file of the user's).
class MasterKeySource {
public:
    virtual ~MasterKeySource() = default;
    // The kept key, nullopt when none has been made yet; an error when the place is unreachable.
    virtual std::expected<std::optional<MasterKey>, std::string> load() = 0;
    // The kept key, making and keeping a new one first when there is none.
    virtual std::expected<MasterKey, std::string> load_or_create() = 0;
};

// Protects with the first source that yields a key; recovers with any source that already holds
// the key a value was made under, so a value survives a change of the preferred source.
class SodiumProtector final : public SecretProtector {
public:
    explicit SodiumProtector(std::vector<std::unique_ptr<MasterKeySource>> sources);

    std::expected<std::string, std::string> protect(std::string_view plain) override;
    std::expected<std::optional<std::string>, std::string>
    recover(std::string_view stored) override;

private:
    std::vector<std::unique_ptr<MasterKeySource>> sources_;
};

std::string seal(const MasterKey& key, std::string_view plain);
std::optional<std::string> open_sealed(const MasterKey& key, std::string_view stored);

} // namespace quillmere
