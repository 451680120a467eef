/*
 * Turns bytes from the network into valid UTF-8 and upper-cases text. Whole bodies and streams
 * share one repair loop; a stream goes through feed piece by piece, in order, and then finish,
 * with the unfinished tail kept in the decoder between calls. decode_body takes that same repair
 * path for UTF-8 and for charsets ICU cannot open, and otherwise has ICU convert to UTF-16 in
 * blocks, which append_utf16 joins into UTF-8.
 */
#include "net/text.h"

#include <array>
#include <memory>

#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include "text/ascii.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace quillmere {
namespace {

// Repairs `bytes` into `out`; returns how many bytes at the end form a truncated sequence that
// was left out (only when hold_back is set).
std::size_t repair_into(std::string& out, std::string_view bytes, bool hold_back) {
    out.reserve(out.size() + bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Copies a well-formed run in one go, then deals with the one bad sequence that stopped
        // it. For the bytes 61 E2 82 the run is 1 long; with hold_back the result is 2, without it
        // the tail is replaced.
        const std::size_t run = text::well_formed_prefix(bytes.substr(pos));
        out.append(bytes.substr(pos, run));
        pos += run;
        if (pos == bytes.size()) {
            break;
        }
        const text::Utf8Step step = text::utf8_step(bytes, pos);
        if (step.truncated && hold_back) {
            return bytes.size() - pos;
        }
        out += text::kReplacementCharacter;
        pos += step.length;
    }
    return 0;
}

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// Writes U+FFFD for every undecodable sequence. ICU's own substitution writes U+001A for some
// single-byte charsets, which would hide the fault as a control character.
void substitute_replacement_character(const void*, UConverterToUnicodeArgs* args, const char*,
                                      int32_t, UConverterCallbackReason reason, UErrorCode* err) {
    // The reasons above UCNV_IRREGULAR are reset, close and clone notices, which have no sequence
    // to replace.
    if (reason > UCNV_IRREGULAR) {
        return;
    }
    // ICU calls in with the failure still set in *err. It has to be cleared before the write,
    // which does nothing on a failed status, and so that the conversion goes on.
    static const UChar replacement = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// Appends UTF-16 code units as UTF-8, keeping a high surrogate whose partner is still to come.
void append_utf16(std::string& out, const UChar* units, std::size_t count, char16_t& pending) {
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t u = units[i];
        if (pending != 0) {
            const char16_t high = pending;
            pending = 0;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                // For D83D DE00 this is 10000 + F400 + 200 = 1F600, all in hexadecimal.
                text::append_utf8(out, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (u - 0xDC00));
                continue;
            }
            // The high surrogate had no partner. The current unit is still handled below, as it
            // may be an ordinary character or a new high surrogate.
            out += text::kReplacementCharacter;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            pending = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            out += text::kReplacementCharacter;
        } else {
            text::append_utf8(out, u);
        }
    }
}

} // namespace

std::string repair_utf8(std::string_view bytes) {
    std::string out;
    repair_into(out, bytes, false);
    return out;
}

std::string Utf8StreamDecoder::feed(std::string_view bytes) {
    std::string input;
    if (!held_.empty()) {
        input = std::move(held_) + std::string(bytes);
        held_.clear();
        // The view now points into input, which therefore has to live until the held-back tail is
        // copied below.
        bytes = input;
    }
    std::string out;
    // After the piece E2 82 nothing comes out and two bytes are held; the piece AC then completes
    // them to "€".
    const std::size_t held = repair_into(out, bytes, true);
    held_.assign(bytes.substr(bytes.size() - held));
    return out;
}

std::string Utf8StreamDecoder::finish() {
    // A held-back sequence is a valid prefix of one character: one maximal subpart, one U+FFFD.
    std::string out = held_.empty() ? std::string() : std::string(text::kReplacementCharacter);
    held_.clear();
    return out;
}

std::string charset_of(std::string_view content_type) {
    std::size_t semicolon = content_type.find(';');
    while (semicolon != std::string_view::npos) {
        std::string_view rest = content_type.substr(semicolon + 1);
        const std::size_t next = rest.find(';');
        std::string_view param = text::trim_space_tab(rest.substr(0, next));
        // next counts from the character after the semicolon, hence the sum: in "text/html; a=b;
        // charset=gbk" 9 + 1 + 4 gives 14, the second semicolon. Set before the continue, so that
        // a skipped parameter is left behind.
        semicolon = next == std::string_view::npos ? next : semicolon + 1 + next;
        const std::size_t eq = param.find('=');
        if (eq == std::string_view::npos ||
            !text::ascii_iequal(text::trim_space_tab(param.substr(0, eq)), "charset")) {
            continue;
        }
        std::string_view value = text::trim_space_tab(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // The first charset parameter wins; if its value is empty, decode_body treats it as not
        // named.
        return std::string(value);
    }
    return {};
}

std::string decode_body(std::string_view bytes, std::string_view content_type) {
    const std::string charset = charset_of(content_type);
    if (charset.empty()) {
        return repair_utf8(bytes);
    }
    UErrorCode err = U_ZERO_ERROR;
    Converter converter(ucnv_open(charset.c_str(), &err));
    // ucnv_getName gives ICU's canonical name, so aliases such as "utf8" are recognised too.
    if (U_FAILURE(err) || !converter ||
        text::ascii_iequal(ucnv_getName(converter.get(), &err), "UTF-8")) {
        return repair_utf8(bytes);
    }
    err = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), substitute_replacement_character, nullptr, nullptr,
                        nullptr, &err);

    std::string out;
    out.reserve(bytes.size());
    std::array<UChar, 4096> buffer{};
    char16_t pending = 0;
    const char* source = bytes.data();
    const char* const source_end = bytes.data() + bytes.size();
    do {
        // An overflow only means that the buffer is full. source has moved on, so the next round
        // continues there, but ICU does nothing while err holds a failure, hence the reset.
        // pending lives outside the loop because a surrogate pair may straddle two rounds.
        err = U_ZERO_ERROR;
        UChar* target = buffer.data();
        ucnv_toUnicode(converter.get(), &target, buffer.data() + buffer.size(), &source, source_end,
                       nullptr, true, &err);
        append_utf16(out, buffer.data(), static_cast<std::size_t>(target - buffer.data()), pending);
    } while (err == U_BUFFER_OVERFLOW_ERROR);
    if (U_FAILURE(err)) {
        // The converter gave up on the rest; what it could not read is one undecodable piece.
        out += text::kReplacementCharacter;
    }
    if (pending != 0) {
        out += text::kReplacementCharacter;
    }
    return out;
}

std::string to_upper(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language: "i" becomes "I" even on
    // a Turkish system.
    unicode.toUpper(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace quillmere
