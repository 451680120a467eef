/*
 * Runs the saver as a child writing into a pipe; the destructor kills it, then closes the read
 * end.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "saver_process.h"
#include "test_support.h"

namespace quillmere::testing {

struct SaverProcess::Handles {
    pid_t pid = -1;
    int out = -1;
};

SaverProcess::SaverProcess(const std::filesystem::path& root)
    : handles_(std::make_unique<Handles>()) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    // The parent's copy of the write end is closed right after this, or a read would wait on once
    // the saver has died.
    auto pid = spawn_process({QM_SAVE_LOOP, root.string()}, out[1]);
    handles_->pid = pid ? *pid : -1;
    ::close(out[1]);
    handles_->out = out[0];
}

SaverProcess::~SaverProcess() {
    kill();
    if (handles_->out >= 0) {
        ::close(handles_->out);
    }
}

bool SaverProcess::started() const {
    return handles_->pid > 0;
}

bool SaverProcess::saved_once() {
    char byte = 0;
    return ::read(handles_->out, &byte, 1) == 1;
}

void SaverProcess::kill() {
    if (handles_->pid > 0) {
        ::kill(handles_->pid, SIGKILL);
        ::waitpid(handles_->pid, nullptr, 0);
        // Reaped by now: a later kill, as from the destructor, must not signal a reused id.
        handles_->pid = -1;
    }
}

} // namespace quillmere::testing
