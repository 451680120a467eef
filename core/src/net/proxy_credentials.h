#pragma once
// The user name and password inside a proxy address: what may be in them, and how an address is
// shown without its password.
#include <string>
#include <string_view>

namespace quillmere {

// Whether the address holds a control character, typed as it is or percent-encoded in its user
// name or password. libcurl cannot use such credentials and then connects without the proxy.
bool has_control_characters(std::string_view proxy);

// The address with a non-empty password replaced by "***", for texts the user is shown.
std::string without_password(std::string_view proxy);

// The text with every occurrence of the address replaced by its form without the password.
std::string hide_password(std::string text, std::string_view proxy);

} // namespace quillmere
