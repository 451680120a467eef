#pragma once
// The web origins a link may open: the service's own site, its www name and its API host.
#include <array>
#include <string>
#include <string_view>

namespace quillmere::links {

// "https://" + domain, "https://www." + domain, "https://api." + domain.
std::array<std::string, 3> allowed_origins(std::string_view web_domain);

// Exactly an origin, or an origin followed by "/" and anything. Raw bytes: no trimming, no
// case folding, no decoding.
bool is_allowed_address(std::string_view url, std::string_view web_domain);

} // namespace quillmere::links
