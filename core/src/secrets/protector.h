#pragma once
// Protection of a text at rest for the current user (the API key). Every protector's stored form
// begins with "qmk", its format version and ":", so that the page can tell a protected value
// from a plain key left by an earlier version.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

class SecretProtector {
public:
    virtual ~SecretProtector() = default;
    // The stored form of the text, or the reason it cannot be protected now.
    virtual std::expected<std::string, std::string> protect(std::string_view plain) = 0;
    // The text again; nullopt when the value is not one this user's protector made (wrong form,
    // damaged, or made under another key). An error means no key could be reached to try.
    virtual std::expected<std::optional<std::string>, std::string>
    recover(std::string_view stored) = 0;
};

// The protector of this platform for the running user, shared by the whole process.
SecretProtector& system_secret_protector();

} // namespace quillmere
