#pragma once
// Authenticated encryption of a text under a per-user master key: XChaCha20-Poly1305 with a
// fresh random nonce per value. Stored form: "qmk1:" + base64(nonce || ciphertext || tag).
#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/protector.h"

namespace quillmere {

inline constexpr std::string_view kSodiumStoredPrefix = "qmk1:";
inline constexpr std::size_t kMasterKeySize = 32;

// Wiped when it goes out of scope so that the key does not linger in freed memory.
struct MasterKey {
    std::array<unsigned char, kMasterKeySize> bytes{};
    MasterKey() = default;
    MasterKey(const MasterKey&) = default;
    MasterKey& operator=(const MasterKey&) = default;
    ~MasterKey();

    static MasterKey random();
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
