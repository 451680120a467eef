#include "secrets/commands.h"

namespace quillmere {

std::expected<std::string, std::string> protect_secret(const ProtectSecretArgs&) {
    return std::unexpected("not available yet");
}

std::expected<std::optional<std::string>, std::string> recover_secret(const RecoverSecretArgs&) {
    return std::unexpected("not available yet");
}

} // namespace quillmere
