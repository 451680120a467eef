#pragma once
// Writing a text (UTF-8, LF line ends) in the form a file had (TextForm, decode.h): its encoding,
// its byte-order mark and its CRLF line ends, so that an editor that read the file reads it again.
#include <optional>
#include <string>
#include <string_view>

#include "textfile/decode.h"

namespace quillmere::textfile {

// The text's bytes in the form, or nullopt when the text holds a character the form's encoding
// cannot (Big5 has no simplified-only characters, nor a byte-order mark). UTF-8 holds any text
// and takes it as it is; every other encoding is ICU's converter of that name, into which a text
// that is not valid UTF-8 fails too.
std::optional<std::string> encode_text(std::string_view text, const TextForm& form);

} // namespace quillmere::textfile
