#pragma once
// Protection of the API key at rest, for the current user.
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "secrets/protector.h"

namespace quillmere {

struct ProtectSecretArgs {
    std::string plain;
    static constexpr auto fields() {
        return std::make_tuple(std::pair{"plain", &ProtectSecretArgs::plain});
    }
};

struct RecoverSecretArgs {
    std::string stored;
    static constexpr auto fields() {
        return std::make_tuple(std::pair{"stored", &RecoverSecretArgs::stored});
    }
};

std::expected<std::string, std::string> protect_secret(const ProtectSecretArgs& args,
                                                       SecretProtector& protector);
// nullopt when the stored value cannot be recovered.
std::expected<std::optional<std::string>, std::string> recover_secret(const RecoverSecretArgs& args,
                                                                      SecretProtector& protector);

} // namespace quillmere
