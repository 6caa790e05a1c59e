#pragma once
// A read-only HTTP endpoint for watching an unattended station from elsewhere:
//   GET /status   the encoder's state as one JSON object (StatusReport.h)
//   GET /metrics  the same in the Prometheus text format
// Nothing can be changed through it: any other method is refused. It listens
// on the loopback address unless the settings name another, answers each
// request on its own connection and closes it, holds at most kMaxClients
// (the oldest silent one gives way to a new one), and reads requests of at
// most kMaxRequestBytes. It serves in the caller's loop, as the control
// server does.

#include <poll.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/Sockets.h"
#include "control/StatusReport.h"

namespace quorvel {

class TStatusServer {
  public:
    static constexpr size_t kMaxClients = 8;
    static constexpr size_t kMaxRequestBytes = 4096;

    // Asked for a fresh report at every request.
    explicit TStatusServer(std::function<TStatusReport()> report);
    ~TStatusServer();
    TStatusServer(const TStatusServer&) = delete;
    TStatusServer& operator=(const TStatusServer&) = delete;

    // Listens on `address`, `port` (0: a free port); false with one line in `error`.
    bool Open(const std::string& address, uint16_t port, std::string& error);
    uint16_t Port() const { return BoundPort; }

    // The descriptors to wait on beside the caller's own.
    void AddPollFds(std::vector<pollfd>& fds) const;
    // Handles whatever is ready, waiting up to `timeoutMs` for it (0: not at all).
    void Serve(int timeoutMs);

    size_t Clients() const { return Connections.size(); }

  private:
    struct TClient;
    void Accept();
    void ReadFrom(TClient& client);
    void WriteTo(TClient& client);
    std::string Answer(const std::string& request) const;

    std::function<TStatusReport()> Report;
    int Listener = -1;
    uint16_t BoundPort = 0;
    std::vector<std::unique_ptr<TClient>> Connections;
    TListenerRest ListenerRest;
};

}  // namespace quorvel
