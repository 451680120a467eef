#include "textfile/encode.h"

#include <unicode/ustring.h>

#include "textfile/converter.h"

namespace quillmere::textfile {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Leaves the converter's error as it is, so that any character the encoding lacks stops the
// conversion. ICU's own stop callback lets default-ignorable ones (U+FEFF, U+200B, variation
// selectors) go missing without a word.
void stop_at_any(const void*, UConverterFromUnicodeArgs*, const UChar*, int32_t, UChar32,
                 UConverterCallbackReason, UErrorCode*) {}

// The mark (U+FEFF, which every converter writes as its own mark) and the text, its LF line
// ends as CRLF when asked; a CRLF already there stays one.
std::string marked_with_line_ends(std::string_view text, const TextForm& form) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + kUtf8Mark.size());
    if (form.byte_order_mark) {
        out.append(kUtf8Mark);
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (form.crlf && text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out.push_back('\r');
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

std::optional<std::string> encode_text(std::string_view text, const TextForm& form) {
    std::string utf8 = marked_with_line_ends(text, form);
    if (form.converter == "UTF-8") {
        return utf8;
    }
    UErrorCode err = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) {
        return std::nullopt;
    }
    err = U_ZERO_ERROR;
    std::u16string units(static_cast<std::size_t>(length), u'\0');
    u_strFromUTF8(units.data(), length, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()),
                  &err);
    if (U_FAILURE(err)) {
        return std::nullopt;
    }
    const Converter converter(ucnv_open(form.converter.c_str(), &err));
    ucnv_setFromUCallBack(converter.get(), stop_at_any, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(
                          length, ucnv_getMaxCharSize(converter.get()))),
                      '\0');
    const int32_t used =
        ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                        units.data(), length, &err);
    if (U_FAILURE(err)) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(used));
    return bytes;
}

} // namespace quillmere::textfile
