#pragma once
// The control server on a thread of its own, for a program whose main loop
// is not a poll of descriptors (the window's event loop): opened on the
// caller's thread, so that a port that cannot be bound is told at once, then
// served until destroyed. Everything the server does stays on that thread;
// its target decides how changes reach the program (TQueuedRdsTarget).

#include <atomic>
#include <string>
#include <thread>

#include "control/ControlServer.h"

namespace quorvel {

class TControlServerThread {
  public:
    explicit TControlServerThread(TRdsControlTarget& target) : Server(target) {}
    ~TControlServerThread();
    TControlServerThread(const TControlServerThread&) = delete;
    TControlServerThread& operator=(const TControlServerThread&) = delete;

    // Listens as `settings` say and starts serving; false with one line in
    // `error` (nothing then runs).
    bool Start(const TControlServerSettings& settings, std::string& error);
    uint16_t Port() const { return BoundPort; }

  private:
    // How long one wait for clients lasts: the longest a stop waits.
    static constexpr int kWaitMs = 100;
    void Serve();

    TControlServer Server;
    uint16_t BoundPort = 0;
    std::atomic<bool> Stopping{false};
    std::thread Thread;
};

}  // namespace quorvel
