#include "engine/OutputTiming.h"

#include <cmath>

namespace quorvel {

void TOutputTiming::Start() {
    endFrames_.fill(0);
    mean_ = 0;
    readings_ = 0;
    frameZero_.store(kUnknown, std::memory_order_relaxed);
}

void TOutputTiming::SlotTaken(int32_t slot, double playedTime) {
    const uint64_t endFrame = endFrames_[slot];
    endFrames_[slot] = 0;
    if (endFrame == 0 || playedTime <= 0)
        return;
    // The stamp is the moment the buffer's last frame, endFrame - 1, played.
    const double zero = playedTime - static_cast<double>(endFrame - 1) / kSampleRate;
    if (readings_ == 0 || std::fabs(zero - mean_) > kJumpSeconds) {
        mean_ = zero;
        readings_ = 1;
    } else {
        if (readings_ < kMeanBuffers)
            ++readings_;
        mean_ += (zero - mean_) / readings_;
    }
    frameZero_.store(mean_, std::memory_order_relaxed);
}

int64_t TOutputTiming::FrameAt(double frameZeroTime, double at) {
    return std::llround((at - frameZeroTime) * kSampleRate);
}

}  // namespace quorvel
