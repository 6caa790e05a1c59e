#include "engine/DriftControl.h"

#include "engine/WaveRing.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double kNominalPeriod = 1.0 / 192000.0;
// How strongly the delay is pulled back to where it settled: 1 ms off asks for
// 10 ppm. Weak on purpose: it only has to hold the delay against what the rate
// estimate misses, and a strong pull would put the timing jitter of the
// device readings into the programme's pitch.
constexpr double kDelayPull = 0.01;  // per second
// A delay longer than the settled one by this many buffer times is a backlog:
// every input buffer is dropped until less than that is left.
constexpr double kBacklogBuffers = 1.0;
// A delay shorter by this much is taken as the new one at once (the device lost
// time; nothing to drop, and slowing down would take minutes).
constexpr double kShortfallSeconds = 0.010;
// Until then, the completion counts' frames per unit of PiC - PoC beyond +-1.
constexpr int64_t kCountFramesPerUnit = 8;

}  // namespace

void TDriftControl::Start(uint32_t numSam, uint32_t silentBuffers) {
    input_ = TClockTrack{};
    output_ = TClockTrack{};
    input_.Reset();
    output_.Reset();
    numSam_ = numSam;
    bufferSeconds_ = numSam * kNominalPeriod;
    inputFrames_ = 0;
    outputFrames_ = static_cast<double>(silentBuffers) * numSam;
    carried_ = 0;
    baseline_ = 0;
    delay_ = 0;
    baselineSet_ = false;
    clocksFound_ = false;
    ratioOnlyBuffers_ = 0;
    jumped_ = false;
    dropping_ = false;
    rebaselines_ = 0;
}

void TDriftControl::OutputSlotTaken(double playedTime) {
    // The slot last held the buffer written a ring of slots before this one.
    const double endOfLast = outputFrames_ - (kRingSlots - 1) * static_cast<double>(numSam_);
    if (playedTime > 0 && endOfLast > 0 && output_.Observe(endOfLast, playedTime) != 0)
        jumped_ = true;
}

void TDriftControl::InputTaken(uint32_t frames, double recordedTime) {
    inputFrames_ += frames;
    if (recordedTime > 0 && frames > 0 && input_.Observe(inputFrames_, recordedTime) != 0)
        jumped_ = true;
}

bool TDriftControl::TracksReady() const {
    return input_.Readings >= 2 && output_.Readings >= 2;
}

double TDriftControl::MeasureDelay() const {
    return output_.TimeOf(outputFrames_) - input_.TimeOf(inputFrames_);
}

double TDriftControl::RateRatioPpm() const {
    if (!TracksReady())
        return 0;
    return (output_.Period / input_.Period - 1.0) * 1e6;
}

// Once both clocks are found (their wide phase over) the rate ratio decides;
// the delay is held from one ring of buffers later, when the last corrections
// that the completion counts decided have been applied.
void TDriftControl::SettleBaseline() {
    if (baselineSet_ || !TracksReady())
        return;
    if (input_.AnchorTime - input_.FirstTime < input_.WideSeconds ||
        output_.AnchorTime - output_.FirstTime < output_.WideSeconds)
        return;
    clocksFound_ = true;
    if (++ratioOnlyBuffers_ <= kRingSlots)
        return;
    baseline_ = MeasureDelay();
    baselineSet_ = true;
    jumped_ = false;
}

TDriftControl::TInputFate TDriftControl::NextInputFate() {
    SettleBaseline();
    if (!baselineSet_)
        return TInputFate::Encode;
    delay_ = MeasureDelay();
    const double excess = delay_ - baseline_;
    if (excess >= kBacklogBuffers * bufferSeconds_) {
        const bool first = !dropping_;
        dropping_ = true;
        return first ? TInputFate::DropNewBacklog : TInputFate::Drop;
    }
    // The end of a backlog, a gap shorter than a buffer, or time lost: this is
    // the delay from now on.
    if (dropping_ || jumped_ || excess < -kShortfallSeconds) {
        dropping_ = false;
        jumped_ = false;
        baseline_ = delay_;
        ++rebaselines_;
    }
    return TInputFate::Encode;
}

int32_t TDriftControl::NextCorrection(uint32_t most, int32_t countDifference) {
    outputFrames_ += numSam_;
    const int32_t cap = static_cast<int32_t>(most);
    if (!clocksFound_) {
        if (countDifference >= -1 && countDifference <= 1)
            return 0;
        const int64_t frames = kCountFramesPerUnit * static_cast<int64_t>(countDifference);
        return static_cast<int32_t>(std::clamp<int64_t>(frames, -cap, cap));
    }
    // Input frames to drop per output frame: the rate ratio, and the pull.
    double fraction = output_.Period / input_.Period - 1.0;
    if (baselineSet_)
        fraction += kDelayPull * (delay_ - baseline_);
    carried_ += fraction * numSam_;
    int32_t frames = static_cast<int32_t>(carried_);  // towards zero
    carried_ -= frames;
    if (frames > cap || frames < -cap) {
        frames = frames > 0 ? cap : -cap;
        carried_ = 0;
    }
    return frames;
}

}  // namespace quorvel
