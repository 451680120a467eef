/*
 * Builds one protector on the first call and shares it with later callers; the order of its
 * sources is their preference.
 */
#include <memory>
#include <vector>

#include "secrets/key_file.h"
#include "secrets/protector.h"
#include "secrets/sodium_protector.h"
#ifdef QUILLMERE_HAVE_LIBSECRET
#include "secrets/secret_service.h"
#endif

namespace quillmere {

SecretProtector& system_secret_protector() {
    static SodiumProtector protector = [] {
        std::vector<std::unique_ptr<MasterKeySource>> sources;
#ifdef QUILLMERE_HAVE_LIBSECRET
        sources.push_back(std::make_unique<SecretServiceSource>());
#endif
        // Comes last, so a new value uses it only when no earlier source yields a key.
        sources.push_back(std::make_unique<KeyFileSource>(default_key_file_path()));
        return SodiumProtector(std::move(sources));
    }();
    return protector;
}

} // namespace quillmere
