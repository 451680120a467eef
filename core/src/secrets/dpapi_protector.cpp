/*
 * Seals a secret with the Windows data protection API and opens it again. protect encrypts,
 * encodes the blob as base64 and puts the prefix in front; recover undoes these steps in reverse
 * order. Both must pass the same entropy. A failure to seal is an error with the system's text,
 * while a value that cannot be opened is nullopt.
 */
#include "secrets/dpapi_protector.h"

#include <windows.h>

#include <dpapi.h>
#include <wincrypt.h>

#include <vector>

#include "platform/win_error.h"

namespace quillmere {
namespace {

// Changing a single byte here makes every value stored before unrecoverable.
constexpr std::string_view kEntropy = "com.quillmere.client api key qmk2";

// The blob points into the caller's bytes without copying them, so they must outlive it. The cast
// only satisfies the non-const field; the API reads its inputs.
DATA_BLOB blob_of(std::string_view bytes) {
    return {static_cast<DWORD>(bytes.size()),
            reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// Output blobs of the data protection API are freed with LocalFree.
struct LocalBlob {
    // Stays null when the API call fails, which tells the destructor there is nothing to free.
    DATA_BLOB blob{0, nullptr};
    LocalBlob() = default;
    // A copy would free the same memory twice.
    LocalBlob(const LocalBlob&) = delete;
    LocalBlob& operator=(const LocalBlob&) = delete;
    ~LocalBlob() {
        if (blob.pbData != nullptr) {
            // After recover the blob holds the plain secret, so it is wiped before the memory is
            // given back.
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
};

std::string to_base64(const DATA_BLOB& blob) {
    constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    // With no buffer, the call only reports the size, terminating NUL included; the second call
    // sets the length without it. Three bytes give 5, then 4.
    if (!CryptBinaryToStringA(blob.pbData, blob.cbData, kFlags, nullptr, &size)) {
        return {};
    }
    std::string out(size, '\0');
    if (!CryptBinaryToStringA(blob.pbData, blob.cbData, kFlags, out.data(), &size)) {
        return {};
    }
    out.resize(size); // without the terminating NUL
    return out;
}

std::optional<std::vector<BYTE>> from_base64(std::string_view text) {
    DWORD size = 0;
    // Empty text is refused first, because a length of 0 would make the API look for a terminating
    // NUL, which a string_view need not have.
    if (text.empty() ||
        !CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              nullptr, &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    std::vector<BYTE> out(size);
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              out.data(), &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

} // namespace

std::expected<std::string, std::string> DpapiProtector::protect(std::string_view plain) {
    DATA_BLOB in = blob_of(plain);
    DATA_BLOB entropy = blob_of(kEntropy);
    LocalBlob out;
    if (!CryptProtectData(&in, L"Quillmere API key", &entropy, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
        return std::unexpected("密钥保护失败：" + platform::windows_error_text(GetLastError()));
    }
    const std::string encoded = to_base64(out.blob);
    // to_base64 reports its failure as an empty string.
    if (encoded.empty()) {
        return std::unexpected("密钥保护失败：" + platform::windows_error_text(GetLastError()));
    }
    return std::string(kDpapiStoredPrefix) + encoded;
}

std::expected<std::optional<std::string>, std::string>
DpapiProtector::recover(std::string_view stored) {
    if (!stored.starts_with(kDpapiStoredPrefix)) {
        return std::nullopt;
    }
    auto sealed = from_base64(stored.substr(kDpapiStoredPrefix.size()));
    if (!sealed) {
        return std::nullopt;
    }
    DATA_BLOB in{static_cast<DWORD>(sealed->size()), sealed->data()};
    DATA_BLOB entropy = blob_of(kEntropy);
    LocalBlob out;
    // Damaged, made by another user or under another entropy: not a key of ours.
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
        return std::nullopt;
    }
    // The length is passed explicitly, as the bytes carry no terminating NUL, and the copy is made
    // before `out` wipes them.
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

} // namespace quillmere
