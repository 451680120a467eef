/*
 * Trims, searches, counts and validates UTF-8, with every decision about well-formedness coming
 * from utf8_step, directly or through decode_at. The long scans pass over ASCII with
 * after_ascii_run and take other characters through utf8_sequence_length. Utf8Checker builds on
 * well_formed_prefix and carries an unfinished character from one feed to the next, so its pieces
 * must arrive in order and finish has its meaning only after the last one.
 */
#include "text/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "text/utf8.h"

namespace quillmere::text {
namespace {

struct Decoded {
    char32_t value;
    std::size_t length;
};

// The well-formed sequence starting at bytes[at], or nullopt for a malformed one.
std::optional<Decoded> decode_at(std::string_view bytes, std::size_t at) {
    const Utf8Step step = utf8_step(bytes, at);
    if (!step.complete) {
        return std::nullopt;
    }
    return Decoded{step.code_point, step.length};
}

constexpr char32_t kWhiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                    0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                    0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                    0x2029, 0x202F, 0x205F, 0x3000};

// Length of the white-space character ending at bytes[end - 1], or 0 when there is none.
std::size_t white_space_before(std::string_view bytes, std::size_t end) {
    // Steps back over continuation bytes to a possible lead byte, four bytes at most, the longest
    // UTF-8 sequence.
    std::size_t start = end;
    while (start > 0 && end - start < 4) {
        --start;
        if ((static_cast<unsigned char>(bytes[start]) & 0xC0) != 0x80) {
            break;
        }
    }
    if (start == end) {
        return 0;
    }
    auto d = decode_at(bytes, start);
    // The character must end exactly at `end`. For the bytes 20 80 the step back reaches the
    // space, but its length 1 does not cover both bytes, so the stray 80 is not trimmed as white
    // space.
    if (!d || start + d->length != end || !is_white_space(d->value)) {
        return 0;
    }
    return d->length;
}

// Where the run of ASCII bytes from `at` ends; it goes eight bytes at a time.
std::size_t after_ascii_run(const unsigned char* data, std::size_t at, std::size_t size) {
    // Callers pass at <= size, so the subtraction cannot wrap. A word with any high bit set is
    // left whole to the caller, as are the last bytes short of eight; the result may therefore lie
    // before the true end of the run.
    while (size - at >= 8) {
        std::uint64_t word;
        // memcpy because data + at need not be aligned for a 64-bit read.
        std::memcpy(&word, data + at, 8);
        if ((word & 0x8080808080808080ULL) != 0) {
            break;
        }
        at += 8;
    }
    return at;
}

} // namespace

bool is_white_space(char32_t c) {
    return std::ranges::find(kWhiteSpace, c) != std::end(kWhiteSpace);
}

bool contains_white_space(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        auto d = decode_at(text, at);
        if (d && is_white_space(d->value)) {
            return true;
        }
        // A malformed byte is stepped over alone, so white space behind it is still found.
        at += d ? d->length : 1;
    }
    return false;
}

std::size_t utf8_sequence_length_slow(std::string_view bytes, std::size_t at) {
    auto d = decode_at(bytes, at);
    return d ? d->length : 0;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto d = decode_at(text, begin);
        // Malformed bytes count as content and stop the trimming at this end, as they do at the
        // other.
        if (!d || !is_white_space(d->value)) {
            break;
        }
        begin += d->length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t n = white_space_before(text, end);
        if (n == 0) {
            break;
        }
        end -= n;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

std::size_t well_formed_prefix(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        if (data[i] < 0x80) {
            i = after_ascii_run(data, i + 1, size);
            continue;
        }
        const std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            return i;
        }
        i += length;
    }
    return size;
}

bool Utf8Checker::feed(std::string_view bytes) {
    if (!ok_) {
        return false;
    }
    if (!held_.empty()) {
        // At most three bytes are held; take from the piece only what completes their character.
        const std::size_t take = std::min<std::size_t>(bytes.size(), 4 - held_.size());
        held_.append(bytes.substr(0, take));
        const Utf8Step step = utf8_step(held_, 0);
        if (!step.complete) {
            // A truncated sequence is shorter than four bytes, so the whole piece went into held_
            // and waits there for the next one. Any other incomplete step is final, and ok_ stays
            // false from then on.
            ok_ = step.truncated && take == bytes.size();
            return ok_;
        }
        // Drops only the piece's share of the completed character. With E4 B8 held and the piece
        // AD 41 42, take is 2 and step.length 3; 3 - (4 - 2) removes one byte and leaves 41 42.
        bytes.remove_prefix(step.length - (held_.size() - take));
        held_.clear();
    }
    const std::size_t good = well_formed_prefix(bytes);
    if (good < bytes.size()) {
        // The prefix stops alike at a malformed sequence and at one cut off by the end; the step
        // tells them apart, and only the cut-off one, at most three bytes, is held.
        const Utf8Step step = utf8_step(bytes, good);
        ok_ = step.truncated;
        if (ok_) {
            held_.assign(bytes.substr(good));
        }
    }
    return ok_;
}

std::string cut_code_points(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    for (std::size_t count = 0; count < limit && pos < text.size(); ++count) {
        next_code_point(text, pos);
    }
    // A text of exactly `limit` code points ends here and gets no ellipsis.
    if (pos >= text.size()) {
        return std::string(text);
    }
    return std::string(text.substr(0, pos)) + "…";
}

std::optional<std::size_t> count_utf8_chars(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < size) {
        const unsigned char b = data[i];
        if (b < 0x80) {
            const std::size_t end = after_ascii_run(data, i + 1, size);
            // Each byte of an ASCII run is one character, so the run's length is added at once.
            count += end - i;
            i = end;
            continue;
        }
        const std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            return std::nullopt;
        }
        i += length;
        ++count;
    }
    return count;
}

} // namespace quillmere::text
