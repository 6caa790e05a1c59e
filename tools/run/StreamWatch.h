#pragma once
// Whether a stream is held: both devices keep handing buffers back. The
// runner's main loop looks at the completion counts now and then; the watch
// tells when the stream is lost (no completion of one side for the stall
// limit, or the engine no longer streaming) and when it is back (completions
// of both sides for a while, so that the burst of buffers a dead device hands
// back at once does not count as a stream).

#include <cstdint>

namespace quorvel {

struct TStreamLook {
    uint64_t InputsDone = 0;
    uint64_t OutputsDone = 0;
    bool Streaming = false;  // the engine has a stream and is not stopping it
};

class TStreamWatch {
  public:
    enum class TChange { None, Lost, Held };

    // now: the clock's seconds at the start of the watch, from which a stream
    // that never ran counts as lost.
    TStreamWatch(double stallLimit, double now);

    TChange Look(const TStreamLook& look, double now);
    // A stream stopped and started on purpose (other settings): the gap between
    // the two is no loss; the new stream has the stall limit from `now` to show
    // that it runs.
    void Restarted(double now);

    bool Held() const { return Held_; }
    bool EverHeld() const { return EverHeld_; }
    // Since when no stream has been held (valid while not held).
    double LostSince() const { return LostSince_; }

    // Completions of both sides in this long a time show a stream that runs.
    static constexpr double kSettle = 0.5;

  private:
    const double StallLimit;
    TStreamLook Last;
    double LastInputAt = -1e300, LastOutputAt = -1e300;
    double RunFrom = -1;  // first completion of the present unbroken run; -1: none
    bool Held_ = false;
    bool EverHeld_ = false;
    double LostSince_;
};

}  // namespace quorvel
