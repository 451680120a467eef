#pragma once
// Text handling of the network bridge: UTF-8 repair of network bytes (also across read
// boundaries), charset decoding of response bodies and upper-casing. The UTF-8 steps, ASCII
// helpers and white space are in text/.
#include <cstddef>
#include <string>
#include <string_view>

#include "text/unicode.h"

namespace quillmere {

// Turns bytes into valid UTF-8; every maximal ill-formed subsequence becomes one U+FFFD.
std::string repair_utf8(std::string_view bytes);

// Repairs a byte stream read in pieces. A character whose bytes are split between two pieces
// would otherwise become replacement characters, so an incomplete sequence at the end of a piece
// is held back and completed by the next one.
class Utf8StreamDecoder {
public:
    std::string feed(std::string_view bytes);
    // What is still held back at the end of the stream, as U+FFFD (or nothing).
    std::string finish();

private:
    std::string held_;
};

using text::cut_code_points;

// The charset parameter of a Content-Type value, unquoted; empty when there is none.
std::string charset_of(std::string_view content_type);

// Decodes a response body by the charset its Content-Type names (UTF-8 when none is named or the
// name is unknown); undecodable bytes become U+FFFD.
std::string decode_body(std::string_view bytes, std::string_view content_type);

// Full Unicode upper-casing (root locale), so that "ß" becomes "SS" and "ſ" becomes "S".
std::string to_upper(std::string_view text);

} // namespace quillmere
