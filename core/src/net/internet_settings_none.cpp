#include "net/system_proxy.h"

namespace quillmere {

// Only Windows keeps per-user Internet Settings; elsewhere the environment is all there is.
std::optional<InternetSettings> read_internet_settings() {
    return std::nullopt;
}

} // namespace quillmere
