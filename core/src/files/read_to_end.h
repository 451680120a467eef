#pragma once
// The read loop of every platform's file layer.
#include <cstddef>
#include <expected>
#include <string>
#include <system_error>

namespace quillmere::files {

// Reads everything into out (replacing its content), sized by the hint first and one byte
// beyond it, so that the end shows without a second pass. read_some(buffer, room) gives the
// number of bytes it read, 0 at the end, or the error; out is left empty on an error.
template <class ReadSome>
std::error_code read_to_end(std::string& out, std::size_t size_hint, ReadSome read_some) {
    out.resize(size_hint + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            out.resize(out.size() * 2);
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
    out.resize(used);
    return {};
}

} // namespace quillmere::files
