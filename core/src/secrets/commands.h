#pragma once
// Protection of the API key at rest, for the current user.
#include <expected>
#include <optional>
#include <string>

#include "bridge/commands.h"

namespace quillmere {

std::expected<std::string, std::string> protect_secret(const ProtectSecretArgs& args);
// nullopt when the stored value cannot be recovered.
std::expected<std::optional<std::string>, std::string>
recover_secret(const RecoverSecretArgs& args);

} // namespace quillmere
