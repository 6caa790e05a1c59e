#pragma once
// What the network servers share: an address in text, a listening TCP socket
// that never blocks, and the port the system gave it.

#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace quorvel {

// An IPv4 or IPv6 address in text ("127.0.0.1", "::1") with a port; false for
// anything else (names are not looked up: the settings say where to listen).
bool ParseAddress(const std::string& text, uint16_t port, sockaddr_storage& address,
                  socklen_t& length);

// A non-blocking TCP socket listening on `address`, `port` (0: one the system
// picks); -1 with one line in `error` when the address is no address or the
// system refuses.
int OpenTcpListener(const std::string& address, uint16_t port, std::string& error);

// The port a socket is bound to (0 when it cannot tell).
uint16_t PortOf(int fd);

// Closes `fd` if open and marks it closed.
void CloseFd(int& fd);

}  // namespace quorvel
