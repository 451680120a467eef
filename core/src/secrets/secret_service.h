#pragma once
// The master key kept in the desktop's Secret Service (through libsecret), as one item of the
// user's default collection.
#include "secrets/sodium_protector.h"

namespace quillmere {

class SecretServiceSource final : public MasterKeySource {
public:
    std::expected<std::optional<MasterKey>, std::string> load() override;
    std::expected<MasterKey, std::string> load_or_create() override;
};

} // namespace quillmere
