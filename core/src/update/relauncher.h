#pragma once
// The seam to the window shell's restart: the shell gives the real one.
#include <expected>
#include <string>

namespace quillmere::update {

// Starts the client again once this process has let go of the web profile.
class Relauncher {
public:
    virtual ~Relauncher() = default;
    virtual std::expected<void, std::string> relaunch() = 0;
};

// For a host without a window shell: it cannot restart.
Relauncher& no_relauncher();

} // namespace quillmere::update
