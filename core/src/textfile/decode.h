#pragma once
// Decoding a text file a writer brings: a chapter saved by any Chinese editor. A byte-order mark
// decides first (UTF-8, UTF-16LE/BE), then strict UTF-8, then ICU's charset detection among the
// Chinese encodings (GB18030, which reads GBK and GB2312, and Big5; UTF-16 without a mark only
// when the detector is sure). Line ends become LF and a byte-order mark is dropped; the form the
// bytes had is kept beside the text, so that a new text can be written back the same way
// (encode.h). A file with binary content, or one no candidate decodes without a replacement
// character, is refused with the reason, which the caller puts after its own words and the
// file's name.
#include <expected>
#include <string>
#include <string_view>

namespace quillmere::textfile {

// How a text file was written.
struct TextForm {
    std::string converter = "UTF-8"; // ICU's: "UTF-8", "UTF-16LE", "UTF-16BE", "GB18030", "Big5"
    bool byte_order_mark = false;
    // Whether most line ends were CRLF (more than were LF or a lone CR); false without any.
    bool crlf = false;
    bool operator==(const TextForm&) const = default;
};

struct DecodedText {
    std::string text;     // UTF-8, LF line ends
    std::string encoding; // as the writer is told: "UTF-8", "UTF-16", "GB18030" or "Big5"
    TextForm form;
};

std::expected<DecodedText, std::string> decode_text(std::string_view bytes);

} // namespace quillmere::textfile
