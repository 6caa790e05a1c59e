#pragma once
// What the network servers share: an address in text, a listening TCP socket
// that never blocks, and the port the system gave it.

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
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

// A listener that could not take a connection for want of descriptors or
// memory: the connection stays pending and the listener readable, so every
// poll would answer at once and the loop would spin. It rests a while instead
// (its poll entry is -1, which poll skips), then tries again.
class TListenerRest {
  public:
    static constexpr std::chrono::milliseconds kRest{1000};
    // After a failed accept, with its errno.
    void AcceptFailed(int error);
    // The descriptor to poll: `listener`, or -1 while it rests.
    int PollFd(int listener) const;
    size_t Failures() const { return failures_; }

  private:
    std::chrono::steady_clock::time_point until_{};
    size_t failures_ = 0;
};

// The port a socket is bound to (0 when it cannot tell).
uint16_t PortOf(int fd);

// Closes `fd` if open and marks it closed.
void CloseFd(int& fd);

}  // namespace quorvel
