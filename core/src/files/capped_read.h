#pragma once
// The read loop of every platform's file layer, within the limit of what is read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "files/files.h"

namespace quillmere::files {

// What is read at most of a kind, and the error past it.
inline std::pair<std::size_t, std::error_code> read_limit_of(ReadAs kind) {
    return kind == ReadAs::text
               ? std::pair{kTextReadLimit, make_error_code(FileError::text_too_large)}
               : std::pair{kMetaReadLimit, make_error_code(FileError::meta_too_large)};
}

// Reads a file of the given size into out (replacing its content) within the limit of its
// kind: a file larger than that, or one that grows past it while read, is the too-large error.
// read_some(buffer, room) gives the number of bytes it read, 0 at the end, or the error; out is
// left empty on any error.
template <class ReadSome>
std::error_code read_capped_with(std::uint64_t size, ReadAs kind, std::string& out,
                                 ReadSome read_some) {
    const auto [limit, too_large] = read_limit_of(kind);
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

// The same limit for a file read block by block into buffer: each block read goes to on_block,
// which answers false to stop.
template <class ReadSome, class OnBlock>
std::error_code read_blocks_with(std::uint64_t size, ReadAs kind, std::span<char> buffer,
                                 OnBlock&& on_block, ReadSome read_some) {
    const auto [limit, too_large] = read_limit_of(kind);
    if (size > limit) {
        return too_large;
    }
    std::uint64_t total = 0;
    for (;;) {
        const std::expected<std::size_t, std::error_code> n =
            read_some(buffer.data(), buffer.size());
        if (!n) {
            return n.error();
        }
        if (*n == 0) {
            return {};
        }
        total += *n;
        if (total > limit) {
            return too_large;
        }
        if (!on_block(std::string_view(buffer.data(), *n))) {
            return {};
        }
    }
}

} // namespace quillmere::files
