#pragma once
// The process facility: a restart the page asks for after an update. It happens once the window
// and the web profile are gone; the new client then waits for this process to end before it
// opens the profile (lock_web_profile), so the two never use it at the same time.
#include <atomic>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "update/relauncher.h"

namespace quillmere::shell {

class ShellRelauncher final : public update::Relauncher {
public:
    ShellRelauncher(std::filesystem::path executable, std::vector<std::string> arguments)
        : executable_(std::move(executable)), arguments_(std::move(arguments)) {}

    // Any thread: ends the event loop (status 0) and remembers to start the new client.
    std::expected<void, std::string> relaunch() override;

    // After the shell's teardown: starts the new client when a restart was asked for.
    std::expected<void, std::string> start_if_requested() const;

private:
    std::filesystem::path executable_;
    std::vector<std::string> arguments_;
    std::atomic<bool> requested_{false};
};

} // namespace quillmere::shell
