#pragma once
// The RDS clock time while streaming: the next minute goes to the encoder
// ahead of its edge, with the encoder frame that leaves the output at that
// edge, so the 4A group that announces it ends on air within half a group of
// the edge (as quorvel-encode's do for a file). Both the window and quorvel-run
// call it once a second while they stream with the clock on.
//
// Ahead means more than the time from encoding to playing (the output queue
// and the device's own latency, under a second or two even with the largest
// buffers) plus the second between two calls: the next minute is published
// from kStreamClockLeadSeconds before its edge on, and published again, its
// edge frame refined, at every call until the edge. Until then the encoder
// holds it back, so the minute under way is not announced twice.
//
// While the output cannot tell when its frames play (no stamps, or not yet),
// the minute under way is published as before: it then goes out at the next
// group after the minute changes, up to a second late.

#include <cstdint>
#include <functional>

namespace quorvel {

constexpr double kStreamClockLeadSeconds = 8.0;

// frame(seconds, out): the encoder frame that leaves the output `seconds`
// from now; false while that is unknown.
using TFramePlayingIn = std::function<bool(double seconds, int64_t& frame)>;

// Control thread only. `utcNanoseconds`: the clock now (the system's, or a
// control protocol's), in nanoseconds since 1970-01-01 UTC.
void PublishStreamingClock(int64_t utcNanoseconds, const TFramePlayingIn& frame);
// The same with a given local offset.
void PublishStreamingClock(int64_t utcNanoseconds, int localOffsetSeconds,
                           const TFramePlayingIn& frame);

// The system clock now, in nanoseconds since 1970-01-01 UTC.
int64_t SystemClockNanoseconds();

}  // namespace quorvel
