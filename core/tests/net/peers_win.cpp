// The peers' processes and sockets on Windows. tinyproxy and microsocks are Linux programs, which
// a Windows program under Wine cannot follow: scripts/test-windows.sh starts them outside Wine and
// hands over their ports and logs (a Linux path seen from Wine, Z:\...).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "peer_sockets.h"
#include "peers.h"

namespace quillmere::testing_peers {
namespace {

void start_winsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            throw std::runtime_error("cannot start Winsock");
        }
    });
}

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

SOCKET as_socket(sockets::Socket socket) {
    return static_cast<SOCKET>(socket);
}

std::string handed_over(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string("no ") + name +
                                 ": the proxies are started by scripts/test-windows.sh");
    }
    return value;
}

} // namespace

namespace sockets {

Socket bound_loopback(int backlog) {
    start_winsock();
    const SOCKET s =
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in addr = loopback(0);
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        (backlog > 0 && listen(s, backlog) != 0)) {
        if (s != INVALID_SOCKET) {
            closesocket(s);
        }
        return kNoSocket;
    }
    return static_cast<Socket>(s);
}

int port_of(Socket socket) {
    sockaddr_in addr{};
    int len = sizeof(addr);
    getsockname(as_socket(socket), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

Socket accept_client(Socket listener) {
    const SOCKET s = accept(as_socket(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
}

long receive(Socket socket, char* buffer, std::size_t size) {
    return recv(as_socket(socket), buffer, static_cast<int>(size), 0);
}

long send_some(Socket socket, const char* data, std::size_t size) {
    return send(as_socket(socket), data, static_cast<int>(size), 0);
}

void finish(Socket socket) {
    shutdown(as_socket(socket), SD_BOTH);
}

// Winsock does not end an accept on a listener shut down; a connection of its own does.
void wake_accept(Socket /*listener*/, int port) {
    const Socket s = bound_loopback(0);
    sockaddr_in addr = loopback(port);
    connect(as_socket(s), reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    close_socket(s);
}

void close_socket(Socket socket) {
    closesocket(as_socket(socket));
}

} // namespace sockets

void set_environment_variable(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str());
}

void unset_environment_variable(const std::string& name) {
    _putenv_s(name.c_str(), "");
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& output_file) {
    const int out =
        _wopen(output_file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
    if (out < 0) {
        throw std::runtime_error("cannot open " + testing::utf8_of(output_file));
    }
    auto pid = testing::spawn_process(argv, out, true);
    _close(out);
    if (!pid) {
        throw std::runtime_error(pid.error());
    }
    pid_ = *pid;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid_));
    if (process == nullptr) {
        throw std::runtime_error(argv[0] + " ended at once");
    }
    handle_ = reinterpret_cast<std::intptr_t>(process);
}

ChildProcess::~ChildProcess() {
    const HANDLE process = reinterpret_cast<HANDLE>(handle_);
    // The child is a process group of its own, so Ctrl+Break reaches it alone; a program without
    // a console (any under Wine) cannot send one, and then the child is ended outright.
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_)) ||
        WaitForSingleObject(process, 5000) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
}

bool ChildProcess::running() {
    reaped_ = reaped_ || WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0) == WAIT_OBJECT_0;
    return !reaped_;
}

Tinyproxy::Tinyproxy()
    : log_(testing::utf8_path(handed_over("QUILLMERE_TEST_TINYPROXY_LOG"))),
      port_(std::stoi(handed_over("QUILLMERE_TEST_TINYPROXY_PORT"))) {}

Microsocks::Microsocks()
    : log_(testing::utf8_path(handed_over("QUILLMERE_TEST_MICROSOCKS_LOG"))),
      port_(std::stoi(handed_over("QUILLMERE_TEST_MICROSOCKS_PORT"))) {}

} // namespace quillmere::testing_peers
