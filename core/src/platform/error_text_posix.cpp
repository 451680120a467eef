/*
 * Passes on the message of the code's own category unchanged.
 */
#include "platform/error_text.h"

namespace quillmere::platform {

std::string error_text(const std::error_code& ec) {
    return ec.message();
}

} // namespace quillmere::platform
