/*
 * Signs a file with freshly made minisign keys and checks that parse_public_key, parse_signature
 * and verify_file accept it and refuse altered versions. The costly part, two key pairs, a file
 * and its two signatures, is made once in Signed and shared through fixture(). The tests send
 * their variations through check, which runs the three steps in order. Signatures are base64 twice
 * over: the whole signature file is encoded, and so are the key lines within it, which is why the
 * edits decode and encode at both levels.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "signing.h"
#include "test_support.h"
#include "update/minisign.h"

namespace quillmere::update {
namespace {

using quillmere::testing::read_bytes;
using quillmere::testing::write_bytes;
using signing::from_base64;
using signing::minisign_signature;
using signing::SignatureForm;
using signing::to_base64;

// One key pair and one signed file per test program: minisign is slow enough to share them.
struct Signed {
    // Must stay the first member: dir is initialised from it, and as the first one built it is
    // destroyed last.
    quillmere::testing::TempDir temp;
    std::filesystem::path dir;
    signing::MinisignKey key;
    signing::MinisignKey other_key;
    std::filesystem::path file;
    std::string legacy;
    std::string prehashed;

    Signed() : dir(temp.path()) {
        key = signing::make_minisign_key(dir, "release");
        other_key = signing::make_minisign_key(dir, "other");
        file = dir / "quillmere-4.0.15";
        std::string bytes;
        for (int i = 0; i < 100000; ++i) {
            // The cast keeps the low byte. The term i / 256 shifts the pattern in each block: i =
            // 0 gives 0, while i = 256 gives 1793, whose low byte is 1.
            bytes.push_back(static_cast<char>(i * 7 + i / 256));
        }
        write_bytes(file, bytes);
        legacy = minisign_signature(key, file, SignatureForm::legacy);
        prehashed = minisign_signature(key, file, SignatureForm::prehashed);
    }
};

const Signed& fixture() {
    // Built on the first call, inside a running test, and destroyed at program exit, when the
    // folder goes too. It is const because the tests share it; one that needs other bytes works on
    // a copy.
    static const Signed s;
    return s;
}

// Stops at the first step that fails and passes on its message, so the expected text in a test
// also tells which step refused.
std::expected<void, std::string> check(const std::string& public_key, const std::string& signature,
                                       const std::filesystem::path& file) {
    auto key = parse_public_key(public_key);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto sig = parse_signature(signature);
    if (!sig) {
        return std::unexpected(sig.error());
    }
    return verify_file(*key, *sig, file);
}

// The signature file's lines, decoded, edited by `edit`, and encoded again.
std::string edited(const std::string& signature, const std::function<void(std::string&)>& edit) {
    std::string file = from_base64(signature);
    edit(file);
    return to_base64(file);
}

// Flips one bit of the signature bytes on the second line (after algorithm and key id).
void flip_signature_byte(std::string& file) {
    // The second line holds the signature: it starts after the first line feed and ends before the
    // next.
    const std::size_t start = file.find('\n') + 1;
    const std::size_t end = file.find('\n', start);
    std::string line = from_base64(file.substr(start, end - start));
    // Two bytes of algorithm and eight of key id come first, so index 40 is byte 30 of the 64-byte
    // signature. Changing an earlier index would test the algorithm or the key id instead.
    line[40] = static_cast<char>(line[40] ^ 1);
    file.replace(start, end - start, to_base64(line));
}

void change_trusted_comment(std::string& file) {
    const std::size_t at = file.find("file:update");
    // The new text has the same 11 characters but for the last, so the file keeps its shape and
    // the words of the comment are what differs.
    file.replace(at, 11, "file:updatf");
}

TEST(MinisignKey, ConfiguredKeyIsTheBase64OfThePublicKeyFile) {
    EXPECT_EQ(fixture().key.public_key.size(), 152u);
    EXPECT_TRUE(parse_public_key(fixture().key.public_key).has_value());
}

struct Form {
    std::string name;
    SignatureForm form;
    // What the parser must report for this form.
    bool prehashed;
    friend std::ostream& operator<<(std::ostream& os, const Form& c) { return os << c.name; }
};

class SignatureByMinisign : public ::testing::TestWithParam<Form> {
protected:
    // Picks the shared signature that matches the form under test, so each test below runs once
    // for either form.
    const std::string& signature() const {
        return GetParam().form == SignatureForm::legacy ? fixture().legacy : fixture().prehashed;
    }
};

TEST_P(SignatureByMinisign, Verifies) {
    const auto sig = parse_signature(signature());
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, GetParam().prehashed);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1 file:update");
    const auto verified = check(fixture().key.public_key, signature(), fixture().file);
    EXPECT_TRUE(verified) << verified.error();
}

TEST_P(SignatureByMinisign, FailsForAFileWithOneFlippedByte) {
    // A copy, since the shared file must keep its bytes for the other tests. The form's name in
    // the file name keeps the two runs apart.
    const auto copy = fixture().dir / ("flipped-" + GetParam().name);
    std::string bytes = read_bytes(fixture().file);
    // Flips one bit in the middle of the file, at index 50000 of 100000.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
    write_bytes(copy, bytes);
    EXPECT_EQ(check(fixture().key.public_key, signature(), copy),
              std::unexpected(std::string("签名无效：下载的文件与签名不符")));
}

// The second signature covers the first one along with the trusted comment, so this edit breaks
// both. The message speaks of the file, which shows that the file's signature is checked first.
TEST_P(SignatureByMinisign, FailsWithAFlippedByteInTheSignature) {
    EXPECT_EQ(
        check(fixture().key.public_key, edited(signature(), flip_signature_byte), fixture().file),
        std::unexpected(std::string("签名无效：下载的文件与签名不符")));
}

// The file's own signature still holds here; what fails is the second one, over the comment.
TEST_P(SignatureByMinisign, FailsWithAChangedTrustedComment) {
    EXPECT_EQ(check(fixture().key.public_key, edited(signature(), change_trusted_comment),
                    fixture().file),
              std::unexpected(std::string("签名无效：可信注释与签名不符")));
}

// The other key could not verify the signature either, but the refusal names the key and not the
// file, so a wrong key can be told from a damaged download.
TEST_P(SignatureByMinisign, FailsAgainstAKeyWithAnotherId) {
    EXPECT_EQ(check(fixture().other_key.public_key, signature(), fixture().file),
              std::unexpected(std::string("签名无效：签名所用的密钥不是客户端信任的更新公钥")));
}

INSTANTIATE_TEST_SUITE_P(Forms, SignatureByMinisign,
                         ::testing::Values(Form{"LegacyEd", SignatureForm::legacy, false},
                                           Form{"PrehashedED", SignatureForm::prehashed, true}),
                         [](const auto& info) { return info.param.name; });

struct Malformed {
    std::string name;
    // A function and not a string, so that building the table does not already make the keys; it
    // is called in the test body.
    std::function<std::string()> signature;
    std::string error;
    friend std::ostream& operator<<(std::ostream& os, const Malformed& c) { return os << c.name; }
};

class MalformedSignature : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedSignature, IsRefusedWithItsMessage) {
    EXPECT_EQ(check(fixture().key.public_key, GetParam().signature(), fixture().file),
              std::unexpected(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, MalformedSignature,
    ::testing::Values(Malformed{"NotBase64", [] { return std::string("这不是签名!"); },
                                "签名无效：签名不是有效的base64文本"},
                      Malformed{"Empty", [] { return std::string(); }, "签名无效：签名文件不完整"},
                      Malformed{"TruncatedText",
                                [] {
                                    const std::string& s = fixture().prehashed;
                                    // Rounds half the length down to a multiple of four: 300
                                    // characters would give 150, then 148. The rest is still valid
                                    // base64, so the refusal is for the incomplete file and not
                                    // for the encoding.
                                    return s.substr(0, s.size() / 2 / 4 * 4);
                                },
                                "签名无效：签名文件不完整"},
                      Malformed{"TruncatedGlobalSignature",
                                [] {
                                    // Twenty characters off the end shorten the last line, the
                                    // signature over the trusted comment. The lines before it stay
                                    // whole.
                                    return edited(fixture().prehashed,
                                                  [](std::string& f) { f.resize(f.size() - 20); });
                                },
                                "签名无效：签名文件不完整"},
                      Malformed{"UnknownAlgorithm",
                                [] {
                                    return edited(fixture().prehashed, [](std::string& f) {
                                        const std::size_t start = f.find('\n') + 1;
                                        const std::size_t end = f.find('\n', start);
                                        std::string line =
                                            from_base64(f.substr(start, end - start));
                                        // Changes the second letter of the algorithm id and leaves
                                        // the key id and signature as they were.
                                        line[1] = 'X';
                                        f.replace(start, end - start, to_base64(line));
                                    });
                                },
                                "签名无效：不支持的签名算法"}),
    [](const auto& info) { return info.param.name; });

TEST(MinisignPublicKey, OtherTextsAreRefused) {
    // The first text is no base64 at all. The second decodes and has the two lines of a key file,
    // but its key line holds just two bytes, too few for a key, so it gets the other message.
    EXPECT_EQ(parse_public_key("!!!").error(), "更新公钥无效：不是有效的base64文本");
    EXPECT_EQ(parse_public_key(to_base64("untrusted comment: x\nRWQ=\n")).error(),
              "更新公钥无效：不是minisign公钥文件");
}

} // namespace
} // namespace quillmere::update
