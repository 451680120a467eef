/*
 * Converts between raw bytes and standard padded base64 with libsodium, throwing on text that does
 * not decode.
 */
#include "signing.h"

#include <stdexcept>

#include <sodium.h>

namespace quillmere::update::signing {

std::string to_base64(std::string_view bytes) {
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The length macro counts the terminating NUL: 3 bytes need 5 characters, and pop_back()
    // leaves the 4 of the text.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.pop_back();
    return out;
}

std::string from_base64(std::string_view text) {
    // Decoded data is never longer than its text, so this is room enough; the resize cuts it to
    // the real length.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        throw std::runtime_error("not base64: " + std::string(text));
    }
    out.resize(length);
    return out;
}

} // namespace quillmere::update::signing
