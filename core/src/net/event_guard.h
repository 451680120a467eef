#pragma once
// Bounds what a stream may bring before the page can use any of it. The page's parser holds an
// event until the blank line that ends it, so a service that never ends one (a line of
// hundreds of MiB, or no line end at all) would grow the page without limit.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere {

inline constexpr std::size_t kStreamEventLimit = 1024 * 1024;

class EventGuard {
public:
    explicit EventGuard(std::size_t limit = kStreamEventLimit) : limit_(limit) {}
    // False, from then on, once the bytes make one event (its lines up to the blank line that
    // ends it) longer than the limit; the stream is to end there.
    bool admit(std::string_view bytes);
    bool exceeded() const { return exceeded_; }
    // The stream's error text once exceeded.
    std::string error() const;

private:
    std::size_t limit_;
    std::size_t event_bytes_ = 0; // since the last blank line
    bool line_empty_ = true;      // nothing but a line end seen since the last one
    bool after_cr_ = false;       // "\r\n" ends one line, not two
    bool exceeded_ = false;
};

} // namespace quillmere
