#pragma once
// When quorvel-run feeds the service manager's watchdog (WATCHDOG=1): every
// half of WatchdogSec for as long as the engine shows life, that is a buffer
// of either device coming back, an automatic restart, a start tried or the
// device lists looked at again. A run that restarts its stream or waits for a
// device that went away is busy, not hung, and must not be killed for it.
//
// The feeds stop once the engine has shown no life for kStuckAfter: a stream
// that neither completes nor is given up, a stop whose drain never ends. The
// manager ends the run WatchdogSec after the last feed and starts it again. A
// main loop that hangs in a device call feeds nothing at all, as it should.

namespace quorvel {

class TWatchdogFeed {
  public:
    // interval: seconds between two feeds (half the manager's limit); 0: none.
    explicit TWatchdogFeed(double interval) : Interval(interval) {}

    // A sign of life at the clock's `now`.
    void Life(double now) { LastLife = now; }
    // Whether to feed now; each true starts the next interval. After a stuck
    // spell the first sign of life feeds at once.
    bool Due(double now);
    // The clock's time of the next feed, for a loop that sleeps until then.
    double NextFeed() const { return Next; }

    // 3 s. A recovering engine is never quiet that long: a device that stops
    // is given up within the stall limit (1 s, or four buffers' time) and
    // hands its buffers back at once, a stream that never starts within 3 s
    // (PortAudio's wait for the first callback), and a failed start's drain
    // gives up after 4 s; the feeds then pause for at most that last second,
    // far less than the WatchdogSec of 10 s the unit sets.
    static constexpr double kStuckAfter = 3.0;

  private:
    const double Interval;
    double LastLife = 0;
    double Next = 0;
};

}  // namespace quorvel
