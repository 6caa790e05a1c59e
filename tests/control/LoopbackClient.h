#pragma once
// A client on the loopback address for the servers' tests, and the loop that
// serves a server between the client's steps, as the program's loop does.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::test {

// Serves until `done` holds; a bounded number of rounds, each waiting at most
// 10 ms for the sockets, so a fault fails the test instead of hanging it.
template <class TServer>
bool ServeUntil(TServer& server, const std::function<bool()>& done) {
    for (int round = 0; round < 1000; ++round) {
        if (done())
            return true;
        server.Serve(10);
    }
    return done();
}

// A loopback port that no one listens on now, as the system hands one out.
inline uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class TClientSocket {
  public:
    TClientSocket(int type, uint16_t port) : Fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Connected = ::connect(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TClientSocket() { ::close(Fd); }

    void Send(const std::string& bytes) const {
        ASSERT_EQ(::send(Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void Send(const std::vector<uint8_t>& bytes) const {
        Send(std::string(bytes.begin(), bytes.end()));
    }
    // Whatever has arrived; Closed once the server has hung up.
    std::string Take() {
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::recv(Fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count > 0) {
                Received.append(buffer, static_cast<size_t>(count));
                continue;
            }
            Closed = Closed || count == 0;
            return Received;
        }
    }

    int Fd;
    bool Connected = false;
    bool Closed = false;
    std::string Received;
};

}  // namespace quorvel::test
