#include "textfile/decode.h"

#include "text/unicode.h"

namespace quillmere {

std::expected<DecodedText, std::string> decode_text(std::string_view bytes) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    const bool bom = bytes.starts_with(kBom);
    const std::string_view body = bom ? bytes.substr(kBom.size()) : bytes;
    if (!text::is_valid_utf8(body)) {
        return std::unexpected(std::string("无法识别的文本编码"));
    }
    return DecodedText{std::string(body), bom ? "UTF-8 BOM" : "UTF-8"};
}

} // namespace quillmere
