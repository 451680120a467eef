// Starting and stopping the service and raw sockets, on Windows. The service is stopped as a
// console's Ctrl+Break would: it is a process group of its own, so the event reaches it alone.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>

#include "service_process.h"

namespace quillmere::service::testing {
// Reads the child's first line from the pipe, waiting at most `deadline`.
std::optional<std::string> first_line(int fd, std::chrono::milliseconds deadline) {
    // The descriptor still owns this handle, so it is not closed here.
    const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    std::string line;
    // ReadFile on this pipe would block with no deadline, so each poll first peeks and reads just
    // what is there. The line is kept between polls, so it may arrive in pieces.
    const bool arrived = poll_until(
        [&] {
            for (;;) {
                DWORD available = 0;
                if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
                    return true; // the service ended
                }
                if (available == 0) {
                    return false;
                }
                char c = 0;
                DWORD got = 0;
                if (!ReadFile(pipe, &c, 1, &got, nullptr) || got == 0) {
                    // The end of the pipe counts as arrived: the caller gets what was read so far,
                    // perhaps an empty string, and not nullopt as on POSIX. start() refuses such a
                    // line because it lacks the prefix.
                    return true;
                }
                if (c == '\n') {
                    return true;
                }
                // Drops the CR of a CRLF line end, so the line reads the same as on POSIX.
                if (c != '\r') {
                    line += c;
                }
            }
        },
        deadline);
    return arrived ? std::optional<std::string>(line) : std::nullopt;
}

namespace {

// The exit code once the process has ended within the deadline.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds deadline) {
    // Waiting needs SYNCHRONIZE, and reading the exit code needs the query right.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                 static_cast<DWORD>(pid));
    if (process == nullptr) {
        return std::nullopt;
    }
    std::optional<int> code;
    DWORD exit = 0;
    // The code is read after the wait has succeeded. For a running process Windows reports 259
    // (STILL_ACTIVE), which would look like a real exit code.
    if (WaitForSingleObject(process, static_cast<DWORD>(deadline.count())) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process, &exit)) {
        code = static_cast<int>(exit);
    }
    CloseHandle(process);
    return code;
}

} // namespace

bool make_output_pipe(int fds[2]) {
    // Binary mode leaves the bytes untouched, and neither end is inherited by child processes on
    // its own.
    return _pipe(fds, 4096, _O_BINARY | _O_NOINHERIT) == 0;
}

void close_output(int fd) {
    _close(fd);
}

ServiceProcess::~ServiceProcess() {
    // Reached when the event could not be sent or the service outlasted the 5 seconds. When its
    // exit was already seen, reaped_ is set and nothing is killed.
    if (!terminate(std::chrono::seconds(5)) && !reaped_) {
        HANDLE process =
            OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid_));
        if (process != nullptr) {
            TerminateProcess(process, 1);
            // TerminateProcess returns before the process is gone, so this waits, for 5 seconds at
            // most, until its files are released.
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
    _close(out_);
}

std::optional<int> ServiceProcess::terminate(std::chrono::milliseconds deadline) {
    if (reaped_) {
        return std::nullopt;
    }
    // The process id doubles as the group id because the service leads its own group. Ctrl+Break
    // is used since Ctrl+C cannot be sent to a single group.
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_))) {
        return std::nullopt;
    }
    auto code = wait_for_exit(pid_, deadline);
    // After a timeout this stays false, so the destructor still knows it has a process to end.
    reaped_ = code.has_value();
    return code;
}

std::size_t ServiceProcess::threads() const {
    // A thread snapshot covers the whole system whatever process id is passed, hence the
    // comparison with the owner below.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    std::size_t count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == static_cast<DWORD>(pid_) ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}

int open_raw(int port, const std::string& request) {
    // The socket is not inheritable, so a service started later cannot hold the connection open
    // after close_raw.
    const SOCKET s =
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        send(s, request.data(), static_cast<int>(request.size()), 0) !=
            static_cast<int>(request.size())) {
        if (s != INVALID_SOCKET) {
            closesocket(s);
        }
        return -1;
    }
    // The shared interface passes sockets as int; receive_raw and close_raw turn it back into a
    // SOCKET.
    return static_cast<int>(s);
}

long receive_raw(int fd, char* buffer, std::size_t size, int timeout_ms) {
    const SOCKET s = static_cast<SOCKET>(fd);
    WSAPOLLFD pfd{s, POLLRDNORM, 0};
    if (WSAPoll(&pfd, 1, timeout_ms) <= 0) {
        // A timeout and a failed poll look the same to the caller, as on POSIX.
        return -1;
    }
    return recv(s, buffer, static_cast<int>(size), 0);
}

void close_raw(int fd) {
    // The value is a socket and not a C runtime descriptor, so _close would not fit here.
    closesocket(static_cast<SOCKET>(fd));
}

} // namespace quillmere::service::testing
