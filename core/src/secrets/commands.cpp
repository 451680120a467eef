#include "secrets/commands.h"

#include "secrets/protector.h"

namespace quillmere {

std::expected<std::string, std::string> protect_secret(const ProtectSecretArgs& args) {
    return system_secret_protector().protect(args.plain);
}

std::expected<std::optional<std::string>, std::string>
recover_secret(const RecoverSecretArgs& args) {
    return system_secret_protector().recover(args.stored);
}

} // namespace quillmere
