/*
 * Hands every caller the same protector, constructed on the first call.
 */
#include "secrets/dpapi_protector.h"

namespace quillmere {

SecretProtector& system_secret_protector() {
    static DpapiProtector protector;
    return protector;
}

} // namespace quillmere
