#pragma once
// The few socket calls the peers make, on POSIX sockets or on Winsock (peers_posix.cpp,
// peers_win.cpp). No socket is inherited by the programs a test starts.
#include <cstddef>
#include <cstdint>

namespace quillmere::testing_peers::sockets {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A TCP socket on a port of 127.0.0.1 the system picked, listening with `backlog` unless it is
// 0; kNoSocket when that failed.
Socket bound_loopback(int backlog);
int port_of(Socket socket);
Socket accept_client(Socket listener);
// As recv and send: the bytes moved, 0 at the peer's end, below 0 on a failure.
long receive(Socket socket, char* buffer, std::size_t size);
long send_some(Socket socket, const char* data, std::size_t size);
// Ends the connection both ways, so the client reads its end.
void finish(Socket socket);
// Makes an accept that waits on the listener return.
void wake_accept(Socket listener, int port);
void close_socket(Socket socket);

} // namespace quillmere::testing_peers::sockets
