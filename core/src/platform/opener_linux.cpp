#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/system.h"

extern char** environ;

namespace quillmere {
namespace {

// How long xdg-open's own answer is awaited. It hands the target to the desktop's opener and
// ends at once; one still running after this has started a program in the foreground.
constexpr auto kAnswerBound = std::chrono::seconds(3);

// What xdg-open's exit status says when it is not 0.
std::string exit_text(int status) {
    const std::string code = "（xdg-open 退出码 " + std::to_string(status) + "）";
    switch (status) {
    case 2:
        return "要打开的文件或目录不存在" + code;
    case 3:
        return "系统缺少打开它所需的程序" + code;
    case 4:
        return "系统没有能打开它的程序" + code;
    default:
        return "系统的打开程序失败了" + code;
    }
}

// The exit of the child, reported by the thread that reaps it.
struct ChildExit {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<int> wait_status;
};

// Starts xdg-open with the target as its single argument. No shell reads the target. A detached
// thread reaps the child whenever it ends; the caller waits for that a short while only, so that
// a system with no program for the target is reported instead of claimed a success.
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
        auto child = std::make_shared<ChildExit>();
        std::thread([pid, child] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            const std::lock_guard lock(child->mutex);
            child->wait_status = status;
            child->ended.notify_all();
        }).detach();
        std::unique_lock lock(child->mutex);
        if (!child->ended.wait_for(lock, kAnswerBound,
                                   [&] { return child->wait_status.has_value(); })) {
            return {};
        }
        const int status = *child->wait_status;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            return {};
        }
        if (WIFEXITED(status)) {
            return std::unexpected(exit_text(WEXITSTATUS(status)));
        }
        return std::unexpected("系统的打开程序异常结束（信号 " + std::to_string(WTERMSIG(status)) +
                               "）");
    }
};

} // namespace

std::unique_ptr<Opener> make_system_opener() {
    return std::make_unique<XdgOpener>();
}

} // namespace quillmere
