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
namespace {

constexpr std::string_view ready_prefix = "listening on http://127.0.0.1:";

// Reads the child's first line from the pipe, waiting at most `deadline`.
std::optional<std::string> first_line(int fd, std::chrono::milliseconds deadline) {
    const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    std::string line;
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
                    return true;
                }
                if (c == '\n') {
                    return true;
                }
                if (c != '\r') {
                    line += c;
                }
            }
        },
        deadline);
    if (!arrived || !line.starts_with(ready_prefix)) {
        return arrived ? std::optional<std::string>(line) : std::nullopt;
    }
    return line;
}

// The exit code once the process has ended within the deadline.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds deadline) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                 static_cast<DWORD>(pid));
    if (process == nullptr) {
        return std::nullopt;
    }
    std::optional<int> code;
    DWORD exit = 0;
    if (WaitForSingleObject(process, static_cast<DWORD>(deadline.count())) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process, &exit)) {
        code = static_cast<int>(exit);
    }
    CloseHandle(process);
    return code;
}

} // namespace

std::unique_ptr<ServiceProcess> ServiceProcess::start(const std::vector<std::string>& args,
                                                      std::string& error) {
    int out[2];
    if (_pipe(out, 4096, _O_BINARY | _O_NOINHERIT) != 0) {
        error = "cannot make the output pipe";
        return nullptr;
    }
    std::vector<std::string> argv = {quillmere::testing::service_executable(), "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto spawned = quillmere::testing::spawn_process(argv, out[1]);
    _close(out[1]);
    if (!spawned) {
        _close(out[0]);
        error = spawned.error();
        return nullptr;
    }
    std::unique_ptr<ServiceProcess> process(new ServiceProcess(*spawned, out[0], 0));
    const auto line = first_line(out[0], std::chrono::seconds(20));
    if (!line || !line->starts_with(ready_prefix)) {
        error = "the service did not print its listening line, got: " + line.value_or("nothing");
        return nullptr;
    }
    process->port_ = std::stoi(line->substr(ready_prefix.size()));
    return process;
}

ServiceProcess::~ServiceProcess() {
    if (!terminate(std::chrono::seconds(5)) && !reaped_) {
        HANDLE process =
            OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid_));
        if (process != nullptr) {
            TerminateProcess(process, 1);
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
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_))) {
        return std::nullopt;
    }
    auto code = wait_for_exit(pid_, deadline);
    reaped_ = code.has_value();
    return code;
}

std::size_t ServiceProcess::threads() const {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    std::size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == static_cast<DWORD>(pid_) ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}

int open_raw(int port, const std::string& request) {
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
    return static_cast<int>(s);
}

std::string read_raw_until(int fd, const std::function<bool(const std::string&)>& done) {
    const SOCKET s = static_cast<SOCKET>(fd);
    std::string got;
    char buffer[4096];
    while (!done(got)) {
        WSAPOLLFD pfd{s, POLLRDNORM, 0};
        if (WSAPoll(&pfd, 1, 10000) <= 0) {
            break;
        }
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void close_raw(int fd) {
    closesocket(static_cast<SOCKET>(fd));
}

} // namespace quillmere::service::testing
