/*
 * Starts the saver with its standard output on an anonymous pipe and keeps two handles, the
 * process and the read end. A read returns when the saver writes a byte or the last write end
 * closes; the destructor ends the process before it closes the pipe.
 */
#include <windows.h>

#include <string>

#include "saver_process.h"

namespace quillmere::testing {
namespace {

// The build puts the saver beside the test program.
std::wstring saver_program() {
    // 32768 wide characters hold the longest path Windows allows; the call answers the length it
    // wrote, and resize cuts the buffer to it.
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size())));
    return (std::filesystem::path(buffer).parent_path() / L"results_save_loop.exe").native();
}

} // namespace

struct SaverProcess::Handles {
    HANDLE process = nullptr;
    HANDLE out = nullptr;
};

SaverProcess::SaverProcess(const std::filesystem::path& root)
    : handles_(std::make_unique<Handles>()) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&handles_->out, &write_end, &inherit, 0)) {
        return;
    }
    // Both ends were made inheritable; the child needs the write end alone.
    SetHandleInformation(handles_->out, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    const std::wstring program = saver_program();
    // CreateProcessW may write into the command line, so it gets a mutable buffer.
    std::wstring command = L"\"" + program + L"\" \"" + root.native() + L"\"";
    PROCESS_INFORMATION info{};
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, nullptr, &startup, &info)) {
        handles_->process = info.hProcess;
        CloseHandle(info.hThread);
    }
    // Left open, it would keep saved_once waiting after the saver's death.
    CloseHandle(write_end);
}

SaverProcess::~SaverProcess() {
    kill();
    if (handles_->out != nullptr) {
        CloseHandle(handles_->out);
    }
}

bool SaverProcess::started() const {
    return handles_->process != nullptr;
}

bool SaverProcess::saved_once() {
    char byte = 0;
    DWORD got = 0;
    return ReadFile(handles_->out, &byte, 1, &got, nullptr) && got == 1;
}

void SaverProcess::kill() {
    if (handles_->process != nullptr) {
        TerminateProcess(handles_->process, 9);
        // TerminateProcess does not wait for the process to be gone.
        WaitForSingleObject(handles_->process, INFINITE);
        CloseHandle(handles_->process);
        handles_->process = nullptr;
    }
}

} // namespace quillmere::testing
