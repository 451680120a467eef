// Keys and signatures made by the minisign tool itself.
#include <cstdlib>
#include <stdexcept>

#include "signing.h"
#include "test_support.h"

namespace quillmere::update::signing {
namespace {

// Keeps spaces and other shell characters literal. The text itself must hold no single quote,
// which would end the quoting early.
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// The tool's output is discarded, so the exception with the command line is all that tells of a
// failure.
void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

} // namespace

MinisignKey make_minisign_key(const std::filesystem::path& folder, const std::string& name) {
    const auto secret = folder / (name + ".key");
    const auto pub = folder / (name + ".pub");
    // -W makes a key without a password, so nothing prompts, and -f overwrites a pair of the same
    // name.
    run(std::string(QUILLMERE_MINISIGN_EXE) + " -G -W -f -p " + quoted(pub.string()) + " -s " +
        quoted(secret.string()));
    return {secret, to_base64(quillmere::testing::read_bytes(pub))};
}

std::string minisign_signature(const MinisignKey& key, const std::filesystem::path& file,
                               SignatureForm form, const std::string& trusted_comment) {
    // The signature is written beside the signed file, so signing that file again replaces it.
    const auto sig = file.string() + ".minisig";
    run(std::string(QUILLMERE_MINISIGN_EXE) + " -S" + (form == SignatureForm::legacy ? " -l" : "") +
        " -s " + quoted(key.secret_file.string()) + " -x " + quoted(sig) + " -t " +
        quoted(trusted_comment) + " -m " + quoted(file.string()));
    return to_base64(quillmere::testing::read_bytes(sig));
}

} // namespace quillmere::update::signing
