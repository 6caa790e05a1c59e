#pragma once
// The service manager's notify protocol (systemd's sd_notify): datagrams of
// "KEY=value" lines to the AF_UNIX socket named by $NOTIFY_SOCKET, a path or,
// with a leading '@', a name in the abstract namespace. Without the variable
// every call does nothing, so a run from a terminal is unchanged.

#include <string>

namespace quorvel {

class TServiceNotifier {
  public:
    // Reads $NOTIFY_SOCKET and $WATCHDOG_USEC (honoured only when $WATCHDOG_PID
    // is unset or names this process, as systemd sets it for the main process).
    TServiceNotifier();
    ~TServiceNotifier();
    TServiceNotifier(const TServiceNotifier&) = delete;
    TServiceNotifier& operator=(const TServiceNotifier&) = delete;

    // Sends one datagram; false when there is no socket or the send failed.
    bool Send(const std::string& lines);

    // Whether a service manager started this run ($NOTIFY_SOCKET is usable).
    bool Managed() const { return Socket >= 0; }

    // Seconds between two watchdog feeds: half the manager's limit; 0 when the
    // manager keeps no watchdog.
    double WatchdogInterval() const { return WatchdogInterval_; }

  private:
    int Socket = -1;
    std::string Address;  // the socket's path, or '\0' and the abstract name
    double WatchdogInterval_ = 0;
};

}  // namespace quorvel
