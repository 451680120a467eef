#pragma once
// The text of a file whose encoding is not known beforehand.
#include <expected>
#include <string>
#include <string_view>

namespace quillmere {

struct DecodedText {
    std::string text;     // UTF-8, without a byte-order mark
    std::string encoding; // the encoding it was read in
};

std::expected<DecodedText, std::string> decode_text(std::string_view bytes);

} // namespace quillmere
