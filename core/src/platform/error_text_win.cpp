#include "platform/error_text.h"

#include "platform/win_error.h"

namespace quillmere::platform {

// System-category codes are Windows error codes, described by FormatMessageW; the C runtime's
// errno texts (the generic category) are ASCII.
std::string error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category()) {
        return windows_error_text(static_cast<unsigned long>(ec.value()));
    }
    return ec.message();
}

} // namespace quillmere::platform
