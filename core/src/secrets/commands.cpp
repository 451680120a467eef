/*
 * Hands the one string of each request to the SecretProtector the caller supplies and returns its
 * answer unchanged, errors and nullopt included.
 */
#include "secrets/commands.h"

namespace quillmere {

std::expected<std::string, std::string> protect_secret(const ProtectSecretArgs& args,
                                                       SecretProtector& protector) {
    return protector.protect(args.plain);
}

std::expected<std::optional<std::string>, std::string> recover_secret(const RecoverSecretArgs& args,
                                                                      SecretProtector& protector) {
    return protector.recover(args.stored);
}

} // namespace quillmere
