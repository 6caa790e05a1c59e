#pragma once
// The service manager's end of the notify protocol, for the tests: a datagram
// socket of the test's own, named in $NOTIFY_SOCKET of the programs the test
// starts while it lives, and the datagrams received with their arrival times.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quorvel::test {

struct TNotification {
    double Seconds;  // since the socket was made
    std::string Text;
};

class TNotifySocket {
  public:
    // watchdogUsec: the limit the programs are told in $WATCHDOG_USEC; 0: none.
    explicit TNotifySocket(long watchdogUsec)
        : Path(std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
               "/quorvel-notify-" + std::to_string(::getpid()) + ".sock"),
          Begin(std::chrono::steady_clock::now()) {
        ::unlink(Path.c_str());
        Socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, Path.c_str(), sizeof address.sun_path - 1);
        Bound = ::bind(Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::setenv("NOTIFY_SOCKET", Path.c_str(), 1);
        if (watchdogUsec > 0)
            ::setenv("WATCHDOG_USEC", std::to_string(watchdogUsec).c_str(), 1);
    }
    ~TNotifySocket() {
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
        ::close(Socket);
        ::unlink(Path.c_str());
    }
    TNotifySocket(const TNotifySocket&) = delete;
    TNotifySocket& operator=(const TNotifySocket&) = delete;

    bool Bound = false;

    double Now() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
    }

    // Everything that arrives within `seconds`.
    std::vector<TNotification> Collect(double seconds) {
        std::vector<TNotification> got;
        const double end = Now() + seconds;
        while (Now() < end) {
            const double left = end - Now();
            timeval wait{static_cast<time_t>(left),
                         static_cast<suseconds_t>((left - static_cast<long>(left)) * 1e6)};
            ::setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char buffer[4096];
            const ssize_t size = ::recv(Socket, buffer, sizeof buffer, 0);
            if (size > 0)
                got.push_back({Now(), std::string(buffer, static_cast<size_t>(size))});
        }
        return got;
    }

    // Collects until a datagram holds `line` (a whole line) or `seconds` pass;
    // everything received on the way, that one last.
    std::vector<TNotification> Until(const std::string& line, double seconds) {
        std::vector<TNotification> got;
        const double end = Now() + seconds;
        while (Now() < end) {
            for (auto& n : Collect(0.05)) {
                got.push_back(n);
                if (Holds(n, line))
                    return got;
            }
        }
        return got;
    }

    static bool Holds(const TNotification& n, const std::string& line) {
        return ("\n" + n.Text).find("\n" + line + "\n") != std::string::npos;
    }
    static int Count(const std::vector<TNotification>& got, const std::string& line) {
        int count = 0;
        for (const auto& n : got) count += Holds(n, line) ? 1 : 0;
        return count;
    }

  private:
    std::string Path;
    std::chrono::steady_clock::time_point Begin;
    int Socket = -1;
};

}  // namespace quorvel::test
