/*
 * Lets an address through to the opener only when it lies on the deployment's web domain; a
 * refusal and a failed opening both come back as a message.
 */
#include "links/commands.h"

#include "links/allow_list.h"
#include "quillmere/deployment.h"

namespace quillmere {

std::expected<void, std::string> open_external(const OpenExternalArgs& args, Opener& opener) {
    const std::string_view domain = deployment::web_domain;
    if (!links::is_allowed_address(args.url, domain)) {
        return std::unexpected("只允许打开" + std::string(domain) + "的页面（收到" + args.url +
                               "）");
    }
    if (auto opened = opener.open(args.url); !opened) {
        return std::unexpected("打开浏览器失败：" + opened.error());
    }
    return {};
}

} // namespace quillmere
