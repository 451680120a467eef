#pragma once
// A reason the application cannot start; reported once and the process ends with status 101.
#include <stdexcept>

namespace quillmere::shell {

struct StartupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace quillmere::shell
