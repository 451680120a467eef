/*
 * Decodes and encodes UTF-8 without keeping state between calls. utf8_step classifies the bytes at
 * one position, and next_code_point turns its result into a loop step that always advances. Both
 * read the byte at pos first, so pos must be below the text's size.
 */
#include "text/utf8.h"

namespace quillmere::text {

Utf8Step utf8_step(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        return {1, true, false, lead};
    }
    std::size_t length = 0;
    // Bounds of the second byte. E0 and F0 raise the lower one against overlong forms, ED lowers
    // the upper one against surrogates, and F4 lowers it to stay within U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return {1, false, false, 0};
    }
    std::size_t i = 1;
    for (; i < length; ++i) {
        if (pos + i >= s.size()) {
            return {i, false, true, 0};
        }
        const unsigned char b = byte(pos + i);
        if (b < low || b > high) {
            // The offending byte is not counted, since it may begin the next character: E4 41
            // gives length 1.
            return {i, false, false, 0};
        }
        low = 0x80;
        high = 0xBF;
        // Each continuation byte adds six bits: E4 B8 AD goes from 0x4 to 0x138 to 0x4E2D.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {length, true, false, cp};
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const Utf8Step step = utf8_step(text, pos);
    if (!step.complete) {
        // Moves one byte even when the ill-formed part is longer, so E4 B8 at the end of a text
        // reads as two U+FFFD.
        pos += 1;
        return 0xFFFD;
    }
    pos += step.length;
    return step.code_point;
}

} // namespace quillmere::text
