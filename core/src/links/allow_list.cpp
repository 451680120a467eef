/*
 * Matches an address against three https origins built from one domain.
 */
#include "links/allow_list.h"

namespace quillmere::links {

std::array<std::string, 3> allowed_origins(std::string_view web_domain) {
    const std::string domain(web_domain);
    return {"https://" + domain, "https://www." + domain, "https://api." + domain};
}

bool is_allowed_address(std::string_view url, std::string_view web_domain) {
    for (const std::string& origin : allowed_origins(web_domain)) {
        // A prefix alone would also admit a longer host name or a port, so the origin must end
        // there.
        if (url.starts_with(origin) && (url.size() == origin.size() || url[origin.size()] == '/')) {
            return true;
        }
    }
    return false;
}

} // namespace quillmere::links
