#pragma once
// When the encoder's frames leave the output device: the moment, on the wave
// system's clock, at which the encoder's frame 0 would have played, learnt from
// every output buffer that comes back stamped (WAVEHDR::dwTime, the moment its
// last frame played) and the encoder's frame count at that buffer's end.
//
// The RDS clock time needs it: the group that announces a minute must end on
// that minute's edge as it goes on air, a whole output queue (and the device's
// own latency) after the encoder wrote it.
//
// The pump owns the learning (one pump run at a time); the moment it has learnt
// is one relaxed atomic that the control thread reads. Nothing here allocates.

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

#include "engine/WaveRing.h"

namespace quorvel {

class TOutputTiming {
  public:
    static constexpr double kSampleRate = 192000.0;

    // A new stream: no slot holds an encoded buffer yet, nothing is known.
    void Start();
    // The pump wrote the encoder's frames up to `endFrame` (exclusive) into `slot`.
    void Written(int32_t slot, uint64_t endFrame) { endFrames_[slot] = endFrame; }
    // The pump takes `slot` again: its last buffer played out at `playedTime`
    // (0: the device could not tell).
    void SlotTaken(int32_t slot, double playedTime);

    // Any thread: the wave-clock moment of encoder frame 0 (negative where the
    // count began before that clock's zero); not a number while unknown.
    double FrameZeroTime() const { return frameZero_.load(std::memory_order_relaxed); }

    // The encoder frame that plays at wave-clock moment `at`, given FrameZeroTime().
    static int64_t FrameAt(double frameZeroTime, double at);

  private:
    // Stamps of a sound server wander by a few milliseconds: a mean over the
    // last kMeanBuffers buffers steadies them. A stamp further than kJumpSeconds
    // from the mean is a gap on the output (its frames now play later): the
    // mean starts again from it.
    static constexpr uint32_t kMeanBuffers = 32;
    static constexpr double kJumpSeconds = 0.005;

    std::array<uint64_t, kRingSlots> endFrames_{};  // 0: no encoded buffer
    double mean_ = 0;
    uint32_t readings_ = 0;
    std::atomic<double> frameZero_{kUnknown};
    static constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace quorvel
