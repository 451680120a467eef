#include "net/event_guard.h"

namespace quillmere {

bool EventGuard::admit(std::string_view bytes) {
    if (exceeded_) {
        return false;
    }
    for (const char c : bytes) {
        if (c == '\n' && after_cr_) {
            after_cr_ = false;
            continue;
        }
        after_cr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            if (line_empty_) {
                event_bytes_ = 0;
            }
            line_empty_ = true;
            continue;
        }
        line_empty_ = false;
        if (++event_bytes_ > limit_) {
            exceeded_ = true;
            return false;
        }
    }
    return true;
}

std::string EventGuard::error() const {
    const std::size_t kib = limit_ / 1024;
    return "流中断：服务器的一条消息超过 " +
           (kib % 1024 == 0 ? std::to_string(kib / 1024) + " MiB" : std::to_string(kib) + " KiB") +
           " 仍未结束";
}

} // namespace quillmere
