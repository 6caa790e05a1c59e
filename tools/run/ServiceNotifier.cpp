#include "tools/run/ServiceNotifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace quorvel {

TServiceNotifier::TServiceNotifier() {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (path == nullptr || (path[0] != '/' && path[0] != '@') ||
        std::strlen(path) >= sizeof(sockaddr_un::sun_path))
        return;
    Address = path;
    if (Address[0] == '@')
        Address[0] = '\0';
    Socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);

    const char* watchdogPid = std::getenv("WATCHDOG_PID");
    const char* watchdogUsec = std::getenv("WATCHDOG_USEC");
    const bool forUs = watchdogPid == nullptr || std::atol(watchdogPid) == ::getpid();
    if (watchdogUsec != nullptr && forUs) {
        const double usec = std::strtod(watchdogUsec, nullptr);
        if (usec > 0)
            WatchdogInterval_ = usec / 2e6;
    }
}

TServiceNotifier::~TServiceNotifier() {
    if (Socket >= 0)
        ::close(Socket);
}

bool TServiceNotifier::Send(const std::string& lines) {
    if (Socket < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, Address.data(), Address.size());
    // An abstract name is as long as given, with no terminating zero.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Address.size() +
                                               (Address[0] == '\0' ? 0 : 1));
    return ::sendto(Socket, lines.data(), lines.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), length) ==
           static_cast<ssize_t>(lines.size());
}

}  // namespace quorvel
