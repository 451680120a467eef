/*
 * Decodes base64-wrapped minisign keys and signatures and checks a downloaded file against them
 * with libsodium. The parsers decode twice, first the whole file and then its key or signature
 * lines, and check the decoded sizes before filling fixed arrays. verify_file then tests two
 * signatures with the same key: one over the file, one over the first signature joined with the
 * trusted comment. check_release_comment looks only at the comment's text, so its answer carries
 * weight only together with a successful verify_file.
 */
#include "update/minisign.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include <sodium.h>

#include "files/files.h"
#include "net/text.h"

namespace quillmere::update {
namespace {

constexpr std::string_view kInvalid = "签名无效：";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Bytes read at a time, 65536; with a prehashed signature this bounds how much of the file is in
// memory at once.
constexpr std::size_t kReadChunk = 1 << 16;

// sodium_init returns 1 when the library was already initialised, so only a negative result is a
// failure. The outcome is kept for the life of the process: a failed first attempt is not
// repeated.
bool sodium_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

std::optional<std::string> from_base64(std::string_view text) {
    // Decoded base64 is never longer than its text, so this size is enough; the string is cut to
    // the real length afterwards.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Line breaks inside the text are skipped. The decoder may stop early at a foreign character
    // and still report success, so the end pointer must also have reached the end of the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), "\r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// Accepts both \n and \r\n endings. A final line break adds no empty line, but blank lines in
// between are kept, so the fixed line positions used by the parsers hold: "a\r\n\nb" gives "a", ""
// and "b".
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

// Copies exactly N bytes without looking at the length, so the caller must have checked that the
// source holds that many.
template <std::size_t N> void copy_into(std::array<unsigned char, N>& out, std::string_view bytes) {
    std::memcpy(out.data(), bytes.data(), N);
}

std::string invalid(std::string_view why) {
    return std::string(kInvalid) + std::string(why);
}

// The file's bytes as the signature covers them: the whole file, or its BLAKE2b-512 hash.
std::expected<std::vector<unsigned char>, std::string>
signed_message(const std::filesystem::path& file, bool prehashed) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::unexpected("无法读取下载的文件（" + files::path_to_utf8(file) + "）");
    }
    std::vector<unsigned char> message;
    crypto_generichash_state state;
    // Started with a 64-byte output, which is BLAKE2b-512; the final call must ask for the same
    // length.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> chunk(kReadChunk);
    while (in) {
        // The last read usually comes up short and sets the fail and end flags, yet its bytes
        // still count. gcount gives their number, and the loop ends only after they are used.
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
        if (prehashed) {
            crypto_generichash_update(&state, bytes, got);
        } else {
            message.insert(message.end(), bytes, bytes + got);
        }
    }
    // Reaching the end of the file also ends the loop, so only bad() tells a real read error from
    // a normal finish.
    if (in.bad()) {
        return std::unexpected("无法读取下载的文件（" + files::path_to_utf8(file) + "）");
    }
    if (prehashed) {
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&state, message.data(), message.size());
    }
    return message;
}

} // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_file) {
    const std::string bad = "更新公钥无效：";
    const auto file = from_base64(base64_file);
    if (!file) {
        return std::unexpected(bad + "不是有效的base64文本");
    }
    const auto lines = lines_of(*file);
    const auto key_line = lines.size() >= 2 ? from_base64(lines[1]) : std::nullopt;
    // The key line decodes to 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
    // The offsets below follow that layout.
    if (!key_line || key_line->size() != 42 || !key_line->starts_with("Ed")) {
        return std::unexpected(bad + "不是minisign公钥文件");
    }
    PublicKey key;
    copy_into(key.key_id, std::string_view(*key_line).substr(2, 8));
    copy_into(key.key, std::string_view(*key_line).substr(10, 32));
    return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view base64_file) {
    const auto file = from_base64(base64_file);
    if (!file) {
        return std::unexpected(invalid("签名不是有效的base64文本"));
    }
    const auto lines = lines_of(*file);
    if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix)) {
        return std::unexpected(invalid("签名文件不完整"));
    }
    const auto sig_line = from_base64(lines[1]);
    const auto global = from_base64(lines[3]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. The global
    // signature is 64 bare bytes.
    if (!sig_line || sig_line->size() != 74 || !global || global->size() != 64) {
        return std::unexpected(invalid("签名文件不完整"));
    }
    Signature signature;
    const std::string_view algorithm = std::string_view(*sig_line).substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") {
        return std::unexpected(invalid("不支持的签名算法"));
    }
    // The case of the second letter alone decides whether verify_file hashes the file first.
    signature.prehashed = algorithm == "ED";
    copy_into(signature.key_id, std::string_view(*sig_line).substr(2, 8));
    copy_into(signature.signature, std::string_view(*sig_line).substr(10, 64));
    signature.trusted_comment = lines[2].substr(kTrustedPrefix.size());
    copy_into(signature.global_signature, *global);
    return signature;
}

std::string release_comment(std::string_view version, std::string_view platform) {
    return "quillmere " + std::string(version) + " " + std::string(platform);
}

std::expected<void, std::string> check_release_comment(const Signature& signature,
                                                       std::string_view version,
                                                       std::string_view platform) {
    const std::string expected = release_comment(version, platform);
    const std::string& comment = signature.trusted_comment;
    // The added space keeps a longer platform name from matching: for 1.2.3 and linux-x86_64,
    // "linux-x86_64 nightly" passes but "linux-x86_64-musl" does not.
    if (comment == expected || comment.starts_with(expected + " ")) {
        return {};
    }
    return std::unexpected(invalid("签名注明的版本不是清单提供的 " + std::string(version) + "（" +
                                   std::string(platform) + "），签名的可信注释是“" +
                                   cut_code_points(comment, 80) + "”"));
}

std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                             const std::filesystem::path& file) {
    if (!sodium_ready()) {
        return std::unexpected(invalid("无法初始化libsodium"));
    }
    // Comparing ids first gives a clearer message and avoids reading the file for a foreign key. A
    // matching id proves nothing by itself; the signature checks below decide.
    if (signature.key_id != key.key_id) {
        return std::unexpected(invalid("签名所用的密钥不是客户端信任的更新公钥"));
    }
    auto message = signed_message(file, signature.prehashed);
    if (!message) {
        return std::unexpected(std::move(message).error());
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message->data(), message->size(),
                                    key.key.data()) != 0) {
        return std::unexpected(invalid("下载的文件与签名不符"));
    }
    // The signed bytes are the 64 signature bytes followed by the comment without its "trusted
    // comment: " prefix; another order or a kept prefix would make the check fail.
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        return std::unexpected(invalid("可信注释与签名不符"));
    }
    return {};
}

} // namespace quillmere::update
