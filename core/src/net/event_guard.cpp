/*
 * Limits how large one server-sent event may grow before the blank line that ends it. The counting
 * state lives across calls of admit(), so a chunk may break off anywhere, even inside a line end.
 */
#include "net/event_guard.h"

#include <cstdint>
#include <cstring>

namespace quillmere {
namespace {

// Where the next '\r' or '\n' is at or after `from`, or the end: eight bytes at a step, as an
// event's text is long runs between line ends.
std::size_t next_line_end(std::string_view bytes, std::size_t from) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    const auto has_byte = [](std::uint64_t word, unsigned char c) {
        const std::uint64_t x = word ^ (kOnes * c);
        // The xor turns a matching byte into 0x00, and subtracting one then sets its high bit:
        // 0x0A gives 0x00, then 0xFF, and the mask leaves 0x80. For 0x41, 0x4B and 0x4A leave
        // nothing.
        return ((x - kOnes) & ~x & kHighs) != 0;
    };
    while (from + 8 <= bytes.size()) {
        std::uint64_t word;
        // Copied because the text may start at any alignment.
        std::memcpy(&word, bytes.data() + from, sizeof word);
        if (has_byte(word, '\n') || has_byte(word, '\r')) {
            break;
        }
        from += 8;
    }
    while (from < bytes.size() && bytes[from] != '\n' && bytes[from] != '\r') {
        ++from;
    }
    return from;
}

} // namespace

bool EventGuard::admit(std::string_view bytes) {
    if (exceeded_) {
        return false;
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
        const char c = bytes[at];
        if (c == '\r' || c == '\n') {
            ++at;
            // The second half of "\r\n"; taken as a line end of its own, it would look like a
            // blank line and reset the count.
            if (c == '\n' && after_cr_) {
                after_cr_ = false;
                continue;
            }
            after_cr_ = c == '\r';
            if (line_empty_) {
                event_bytes_ = 0;
            }
            line_empty_ = true;
            continue;
        }
        const std::size_t end = next_line_end(bytes, at);
        after_cr_ = false;
        line_empty_ = false;
        event_bytes_ += end - at;
        // Line ends are not counted, and exactly the limit still passes. Once exceeded, every
        // later call is refused.
        if (event_bytes_ > limit_) {
            exceeded_ = true;
            return false;
        }
        at = end;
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
