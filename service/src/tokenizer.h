#pragma once
// The service's own tokenizer. A text is cut into tokens from left to right:
//   - a run of white space (any length, line breaks included) is one token;
//   - a run of ASCII letters and digits is one token per started group of 4 characters;
//   - every other character (a Chinese character, a punctuation mark, an emoji) is one token.
// /v1/tokenize and the usage reported by /v1/continue both count with it, so they agree. Cutting
// a text at one of its token ends keeps exactly the tokens before the cut, which is how the output
// budget is applied.
#include <cstddef>
#include <string_view>
#include <vector>

namespace quillmere::service {

// Byte offset where each token ends, in order; the last one is the text's size.
std::vector<std::size_t> token_ends(std::string_view text);

std::size_t count_tokens(std::string_view text);

} // namespace quillmere::service
