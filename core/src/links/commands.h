#pragma once
// Opening web addresses of the service's site in the user's browser.
#include <expected>
#include <string>
#include <tuple>
#include <utility>

#include "platform/seams.h"

namespace quillmere {

struct OpenExternalArgs {
    std::string url;
    static constexpr auto fields() {
        return std::make_tuple(std::pair{"url", &OpenExternalArgs::url});
    }
};

std::expected<void, std::string> open_external(const OpenExternalArgs& args, Opener& opener);

} // namespace quillmere
