#pragma once
// How quorvel-run's main loop sleeps: until its next due moment (the next
// report, watchdog feed, look at the stream or at the RadioText file) or until
// something wakes it earlier: a signal, or work the engine queued for it from a
// notification thread (a message, the automatic restart's timer). An eventfd
// carries the wake-ups; writing to it is safe in a signal handler, and a
// wake-up that comes before the sleep is not lost: the sleep returns at once.

#include <poll.h>

#include <cstddef>
#include <vector>

namespace quorvel {

class TLoopWake {
  public:
    TLoopWake();
    ~TLoopWake();
    TLoopWake(const TLoopWake&) = delete;
    TLoopWake& operator=(const TLoopWake&) = delete;

    // Any thread, and signal handlers (one write(2), nothing else).
    void Wake() const;
    // Sleeps for up to `seconds` (nothing when 0 or less) or until woken;
    // true when woken. Every wake-up so far is consumed.
    bool Sleep(double seconds) const;
    // The same, woken too by any of `also` becoming ready (the control
    // server's sockets), which its owner then serves.
    bool Sleep(double seconds, std::vector<pollfd>& also) const;

    // The wake-up that signal handlers use: this one until it is destroyed.
    void WakeOnSignals();
    static void WakeFromSignal();

  private:
    bool Wait(pollfd* fds, size_t count, double seconds) const;
    int Fd = -1;
};

}  // namespace quorvel
