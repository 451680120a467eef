/*
 * Cuts text into tokens in one pass and yields only their end offsets; count_tokens() counts
 * those, so the two cannot disagree.
 */
#include "tokenizer.h"

#include "utf8.h"

namespace quillmere::service {
namespace {

bool is_ascii_word(char32_t cp) {
    return (cp >= U'0' && cp <= U'9') || (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z');
}

constexpr std::size_t word_piece = 4;

} // namespace

// "hello  世界!" ends at 4, 5, 7, 10, 13 and 14: the word is cut after four letters and the two
// spaces are one token. Empty text has no ends.
std::vector<std::size_t> token_ends(std::string_view text) {
    std::vector<std::size_t> ends;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded first = decode_at(text, pos);
        pos += first.len;
        if (is_space(first.cp)) {
            while (pos < text.size()) {
                const Decoded next = decode_at(text, pos);
                if (!is_space(next.cp)) {
                    break;
                }
                pos += next.len;
            }
        } else if (is_ascii_word(first.cp)) {
            std::size_t taken = 1;
            // ASCII bytes never occur inside a multi-byte character, so stepping by bytes is
            // enough; the unsigned cast keeps high bytes from becoming huge code points.
            while (taken < word_piece && pos < text.size() &&
                   is_ascii_word(static_cast<unsigned char>(text[pos]))) {
                ++pos;
                ++taken;
            }
        }
        ends.push_back(pos);
    }
    return ends;
}

std::size_t count_tokens(std::string_view text) {
    return token_ends(text).size();
}

} // namespace quillmere::service
