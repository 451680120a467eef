#include "textfile/decode.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <unicode/ucsdet.h>
#include <unicode/ustring.h>

#include "text/unicode.h"
#include "textfile/converter.h"

namespace quillmere::textfile {
namespace {

constexpr std::string_view kBinary = "这不是文本文件（含有二进制内容）";
constexpr std::string_view kUnknown =
    "无法识别文件的编码（支持 UTF-8、UTF-16、GB18030/GBK 和 Big5）";
constexpr std::string_view kReplacement = "文件中有已损坏的字符（�），无法完整读入";

// The detector's confidence (0-100) from which UTF-16 without a byte-order mark is believed.
constexpr int kSureUtf16 = 80;

struct Candidate {
    const char* converter; // ICU's name
    std::string_view shown;
};

constexpr Candidate kUtf8{"UTF-8", "UTF-8"};
constexpr Candidate kUtf16le{"UTF-16LE", "UTF-16"};
constexpr Candidate kUtf16be{"UTF-16BE", "UTF-16"};
constexpr Candidate kGb18030{"GB18030", "GB18030"};
constexpr Candidate kBig5{"Big5", "Big5"};

struct DetectorCloser {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

// The bytes in the charset, or nullopt at the first byte sequence it cannot read.
std::optional<std::string> convert_strictly(std::string_view bytes, const char* charset) {
    UErrorCode err = U_ZERO_ERROR;
    const Converter converter(ucnv_open(charset, &err));
    if (U_FAILURE(err)) {
        return std::nullopt;
    }
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    // Every encoding here gives at most one UTF-16 unit per byte.
    std::u16string units(bytes.size() + 1, u'\0');
    const int32_t used =
        ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                      bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    if (U_FAILURE(err)) {
        return std::nullopt;
    }
    int32_t length = 0;
    u_strToUTF8(nullptr, 0, &length, units.data(), used, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) {
        return std::nullopt;
    }
    err = U_ZERO_ERROR;
    std::string text(static_cast<std::size_t>(length), '\0');
    u_strToUTF8(text.data(), length, nullptr, units.data(), used, &err);
    if (U_FAILURE(err)) {
        return std::nullopt;
    }
    return text;
}

// The Chinese candidates the detector sees in the bytes, most likely first.
std::vector<Candidate> detected(std::string_view bytes) {
    std::vector<Candidate> found;
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&err));
    ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &err);
    if (U_FAILURE(err)) {
        return found;
    }
    for (int32_t i = 0; i < count; ++i) {
        const std::string_view name = ucsdet_getName(matches[i], &err);
        const int confidence = ucsdet_getConfidence(matches[i], &err);
        if (U_FAILURE(err)) {
            break;
        }
        if (name == "GB18030") {
            found.push_back(kGb18030);
        } else if (name == "Big5") {
            found.push_back(kBig5);
        } else if ((name == "UTF-16LE" || name == "UTF-16BE") && confidence >= kSureUtf16) {
            found.push_back(name == "UTF-16LE" ? kUtf16le : kUtf16be);
        }
    }
    return found;
}

// Whether a text holds what no text file holds: NUL and the C0 controls other than tab, line
// feed, form feed, carriage return and escape, and (once decoded, UTF-8) the C1 controls, which
// a legacy decoder gives for bytes its charset leaves unused.
bool has_binary_content(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\f' && byte != '\r' &&
            byte != 0x1b) {
            return true;
        }
        if (byte == 0xC2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

// The code points of valid UTF-8.
template <class Visit> void each_code_point(std::string_view text, Visit visit) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        visit(cp);
        i += length;
    }
}

// Chinese prose: ASCII, general and CJK punctuation, the common CJK ideographs, full-width forms.
bool is_prose_character(char32_t cp) {
    return cp == U'\t' || cp == U'\n' || cp == U'\r' || (cp >= 0x20 && cp <= 0x7E) ||
           (cp >= 0x2000 && cp <= 0x206F) || (cp >= 0x3000 && cp <= 0x303F) ||
           (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xFF00 && cp <= 0xFFEF);
}

// UTF-16 without a byte-order mark, believed only for a text of some length of which nearly
// every character is of Chinese prose: bytes of other encodings read as UTF-16 scatter over
// the whole plane, but a few of them can land among the ideographs.
std::optional<std::pair<std::string, Candidate>> clearly_utf16(std::string_view bytes) {
    constexpr std::size_t kProsePercent = 95;
    constexpr std::size_t kFewestBytes = 32;
    if (bytes.size() < kFewestBytes || bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    for (const Candidate& read_as : {kUtf16le, kUtf16be}) {
        std::optional<std::string> text = convert_strictly(bytes, read_as.converter);
        if (!text || has_binary_content(*text)) {
            continue;
        }
        std::size_t all = 0;
        std::size_t prose = 0;
        each_code_point(*text, [&](char32_t cp) {
            ++all;
            prose += is_prose_character(cp) ? 1 : 0;
        });
        if (prose * 100 >= all * kProsePercent) {
            return std::pair{std::move(*text), read_as};
        }
    }
    return std::nullopt;
}

// Whether more line ends are CRLF than LF or a lone CR: a file of mixed line ends is written
// back with the kind most of its lines had.
bool mostly_crlf(std::string_view text) {
    std::size_t crlf = 0;
    std::size_t other = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++crlf;
            ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            ++other;
        }
    }
    return crlf > other;
}

// CRLF and lone CR become LF.
std::string with_lf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::expected<DecodedText, std::string> accept(std::string_view text, const Candidate& read_as,
                                               bool byte_order_mark) {
    if (has_binary_content(text)) {
        return std::unexpected(std::string(kBinary));
    }
    if (text.find("\xEF\xBF\xBD") != std::string_view::npos) {
        return std::unexpected(std::string(kReplacement));
    }
    return DecodedText{with_lf(text), std::string(read_as.shown),
                       TextForm{read_as.converter, byte_order_mark, mostly_crlf(text)}};
}

bool starts_with(std::string_view bytes, std::string_view head) {
    return bytes.substr(0, head.size()) == head;
}

} // namespace

std::expected<DecodedText, std::string> decode_text(std::string_view bytes) {
    if (starts_with(bytes, "\xEF\xBB\xBF")) {
        const std::string_view rest = bytes.substr(3);
        if (!text::is_valid_utf8(rest)) {
            return std::unexpected(std::string(kUnknown));
        }
        return accept(rest, kUtf8, true);
    }
    for (const auto& [mark, read_as] : {std::pair{std::string_view("\xFF\xFE"), kUtf16le},
                                        std::pair{std::string_view("\xFE\xFF"), kUtf16be}}) {
        if (starts_with(bytes, mark)) {
            const std::optional<std::string> text =
                convert_strictly(bytes.substr(2), read_as.converter);
            if (!text) {
                return std::unexpected(std::string(kUnknown));
            }
            return accept(*text, read_as, true);
        }
    }
    const bool utf8 = text::is_valid_utf8(bytes);
    if (utf8 && !has_binary_content(bytes)) {
        return accept(bytes, kUtf8, false);
    }
    // Only now, as ASCII text read as UTF-16 gives CJK ideographs.
    if (std::optional<std::pair<std::string, Candidate>> read = clearly_utf16(bytes)) {
        return accept(read->first, read->second, false);
    }
    if (utf8 || has_binary_content(bytes)) {
        return std::unexpected(std::string(kBinary));
    }
    std::vector<Candidate> candidates = detected(bytes);
    // When the detector names neither (a short text, or one it reads as a Western charset),
    // GB18030 goes first: most writers' legacy files are GBK. Nearly any Big5 text also reads as
    // GB18030 (as other characters), so Big5 is only chosen here when GB18030 fails.
    candidates.push_back(kGb18030);
    candidates.push_back(kBig5);
    std::string refusal(kUnknown);
    for (const Candidate& candidate : candidates) {
        const std::optional<std::string> text = convert_strictly(bytes, candidate.converter);
        if (!text || has_binary_content(*text)) {
            continue;
        }
        auto accepted = accept(*text, candidate, false);
        if (accepted) {
            return accepted;
        }
        refusal = std::move(accepted).error();
    }
    return std::unexpected(refusal);
}

} // namespace quillmere::textfile
