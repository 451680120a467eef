/*
 * Checks that DpapiProtector recovers what it protected and refuses everything else. recover
 * answers on two levels: the outer result carries an error text, while an empty inner optional
 * means that the value was refused. The refusal tests therefore demand a successful outer result
 * with nothing inside, both for altered values and for values from other sources.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <dpapi.h>
#include <wincrypt.h>

#include <string>

#include "secrets/dpapi_protector.h"

namespace quillmere {
namespace {

// A value that the Linux protector made ("qmk1:", XChaCha20-Poly1305 under its master key).
constexpr std::string_view kLinuxValue =
    "qmk1:bZ59seHcQD65orR7zorEbx6CHoJQZSaKmH1/AJRUcav+F8zjndgr49i4aCgA1T980ZyhBb+YT3tml/PSSsFMtA==";

TEST(DpapiProtector, RoundTripsKeysAndSaysWhichProtectorMadeThem) {
    DpapiProtector protector;
    // The explicit length 3 keeps the zero byte, which would otherwise end the string after "a".
    for (const std::string& plain : {std::string("qm-live-0123456789abcdef"), std::string("密钥 ✓"),
                                     std::string(), std::string("a\0b", 3)}) {
        auto stored = protector.protect(plain);
        ASSERT_TRUE(stored.has_value()) << stored.error();
        EXPECT_TRUE(stored->starts_with("qmk2:")) << *stored;
        // The empty key must be left out, since find reports an empty string at position 0 of any
        // text.
        if (plain.size() > 4) {
            EXPECT_EQ(stored->find(plain), std::string::npos) << "the key shows in the clear";
        }
        auto recovered = protector.recover(*stored);
        ASSERT_TRUE(recovered.has_value()) << recovered.error();
        EXPECT_EQ(*recovered, plain);
    }
}

TEST(DpapiProtector, ProtectsTheSameKeyDifferentlyEachTime) {
    DpapiProtector protector;
    // Equal output would show that two stored values hold the same key.
    EXPECT_NE(protector.protect("qm-key").value(), protector.protect("qm-key").value());
}

TEST(DpapiProtector, RefusesATamperedValue) {
    DpapiProtector protector;
    const std::string stored = protector.protect("qm-live-0123456789abcdef").value();
    // Every few characters of the last third of the text, where the ciphertext and the blob's
    // integrity check are. (Wine's data protection, unlike Windows', leaves the header with the
    // description and the master-key id unchecked.)
    int refused = 0;
    // Stops short of the last two characters, where base64 padding can stand.
    for (std::size_t at = stored.size() * 2 / 3; at + 2 < stored.size(); at += 3) {
        std::string tampered = stored;
        // Swapping to B when the character is already A guarantees a real change.
        tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
        auto recovered = protector.recover(tampered);
        ASSERT_TRUE(recovered.has_value()) << recovered.error();
        EXPECT_EQ(*recovered, std::nullopt) << "changed at " << at << " of " << stored.size();
        refused += !recovered->has_value();
    }
    // Guards against a loop that ran too few times to mean anything.
    EXPECT_GT(refused, 10);
}

TEST(DpapiProtector, RefusesValuesThatAreNotItsOwn) {
    DpapiProtector protector;
    const std::string own = protector.protect("qm-key").value();

    // Protected data of the same user made without this application's entropy.
    std::string foreign = "qm-key";
    DATA_BLOB in{DWORD(foreign.size()), reinterpret_cast<BYTE*>(foreign.data())};
    DATA_BLOB out{};
    ASSERT_TRUE(
        CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    // The first call only reports the size needed, including the terminating null; the second sets
    // size to the length without it, so the resize drops that extra character.
    DWORD size = 0;
    CryptBinaryToStringA(out.pbData, out.cbData, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, nullptr,
                         &size);
    std::string encoded(size, '\0');
    CryptBinaryToStringA(out.pbData, out.cbData, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF,
                         encoded.data(), &size);
    encoded.resize(size);
    // CryptProtectData allocates the output, and the caller must release it with LocalFree.
    LocalFree(out.pbData);

    // The prefix is five characters long, so substr(5) leaves the bare encoded text. Its own data
    // is refused under the other prefix and without one, and the right prefix does not help
    // foreign, empty or malformed data.
    for (const std::string& stored :
         {std::string(kLinuxValue), "qmk1:" + own.substr(5), "qmk2:" + encoded,
          std::string("qmk2:"), std::string("qmk2:not base64 at all!"), own.substr(5),
          std::string("qm-live-plain-key-left-by-an-earlier-version")}) {
        auto recovered = protector.recover(stored);
        ASSERT_TRUE(recovered.has_value()) << recovered.error();
        EXPECT_EQ(*recovered, std::nullopt) << stored;
    }
}

} // namespace
} // namespace quillmere
