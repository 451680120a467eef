#pragma once
// Protection by the Windows data protection API for the current user (CryptProtectData): only
// this user on this machine can recover a value. Stored form: "qmk2:" + base64(blob); the blob
// is bound to an entropy of this application's own, so another program's protected data of the
// same user is not taken for a key. Windows only.
#include <string_view>

#include "secrets/protector.h"

namespace quillmere {

inline constexpr std::string_view kDpapiStoredPrefix = "qmk2:";

class DpapiProtector final : public SecretProtector {
public:
    std::expected<std::string, std::string> protect(std::string_view plain) override;
    std::expected<std::optional<std::string>, std::string>
    recover(std::string_view stored) override;
};

} // namespace quillmere
