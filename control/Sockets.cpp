#include "control/Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel {

namespace {
constexpr int kListenBacklog = 8;
}  // namespace

bool ParseAddress(const std::string& text, uint16_t port, sockaddr_storage& address,
                  socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        length = sizeof v4;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        length = sizeof v6;
        return true;
    }
    return false;
}

int OpenTcpListener(const std::string& address, uint16_t port, std::string& error) {
    sockaddr_storage where{};
    socklen_t length = 0;
    if (!ParseAddress(address, port, where, length)) {
        error = "'" + address + "' is no address to listen on (such as 127.0.0.1 or ::1)";
        return -1;
    }
    int fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&where), length) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
        error = "cannot listen on " + address + " port " + std::to_string(port) +
                " (TCP): " + std::strerror(errno);
        CloseFd(fd);
        return -1;
    }
    return fd;
}

void TListenerRest::AcceptFailed(int error) {
    if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        ++failures_;
        until_ = std::chrono::steady_clock::now() + kRest;
    }
}

int TListenerRest::PollFd(int listener) const {
    return std::chrono::steady_clock::now() < until_ ? -1 : listener;
}

uint16_t PortOf(int fd) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return 0;
    return ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                            : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace quorvel
