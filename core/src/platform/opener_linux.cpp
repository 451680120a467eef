#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/system.h"

extern char** environ;

namespace quillmere {
namespace {

// Starts xdg-open with the target as its single argument. No shell reads the target, and the
// caller does not wait: a detached thread reaps the child whenever it ends.
class XdgOpener final : public Opener {
public:
    std::expected<void, std::string> open(const std::string& target) override {
        // An argument ends at a NUL byte; the target would arrive cut short.
        if (target.find('\0') != std::string::npos) {
            return std::unexpected(std::make_error_code(std::errc::invalid_argument).message());
        }
        char program[] = "xdg-open";
        std::string argument = target; // NOLINT(performance-unnecessary-copy-initialization): argv
                                       // needs a mutable buffer
        char* argv[] = {program, argument.data(), nullptr};
        pid_t pid = 0;
        if (const int err = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
            err != 0) {
            return std::unexpected(std::error_code(err, std::system_category()).message());
        }
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return {};
    }
};

} // namespace

std::unique_ptr<Opener> make_system_opener() {
    return std::make_unique<XdgOpener>();
}

} // namespace quillmere
