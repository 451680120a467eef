#pragma once
// The read loop of every platform's file layer, within the limit of what is read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <system_error>

#include "files/files.h"

namespace quillmere::files {

// Reads a file of the given size into out (replacing its content) within the limit of its
// kind: a file larger than that, or one that grows past it while read, is the too-large error.
// read_some(buffer, room) gives the number of bytes it read, 0 at the end, or the error; out is
// left empty on any error.
template <class ReadSome>
std::error_code read_capped_with(std::uint64_t size, ReadAs kind, std::string& out,
                                 ReadSome read_some) {
    const std::size_t limit = kind == ReadAs::text ? kTextReadLimit : kMetaReadLimit;
    const std::error_code too_large = make_error_code(
        kind == ReadAs::text ? FileError::text_too_large : FileError::meta_too_large);
    out.clear();
    if (size > limit) {
        return too_large;
    }
    // One byte beyond the expected size, so that the end shows without a second pass.
    out.resize(static_cast<std::size_t>(size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (used > limit) {
                out.clear();
                return too_large;
            }
            out.resize(std::min(out.size() * 2, limit + 1));
        }
        const std::expected<std::size_t, std::error_code> n =
            read_some(out.data() + used, out.size() - used);
        if (!n) {
            out.clear();
            return n.error();
        }
        if (*n == 0) {
            break;
        }
        used += *n;
    }
    if (used > limit) {
        out.clear();
        return too_large;
    }
    out.resize(used);
    return {};
}

} // namespace quillmere::files
