#include "engine/DriftControl.h"

#include <algorithm>
#include <cmath>

#include "engine/WaveRing.h"

namespace quorvel {

namespace {

constexpr double kNominalPeriod = 1.0 / 192000.0;
// How long the counts decide alone after a start, while the clocks are found
// and the counts settle.
constexpr double kSettleSeconds = 3.0;
// Until then, the frames per unit of PiC - PoC beyond +-1.
constexpr int64_t kCountFramesPerUnit = 8;
// Timing is trusted when both hosts' readings lie this close to their lines,
// over at least this long.
constexpr double kTrustSpanSeconds = 1.0;
constexpr double kTrustedScatterSeconds = 0.0003;
// How strongly the delay is pulled back to where it settled: 1 ms off asks for
// 10 ppm. Weak on purpose: it only holds the delay against what the rate
// estimate misses, and a strong pull would put the readings' jitter into the
// programme's pitch.
constexpr double kDelayPull = 0.01;  // per second
// A delay longer than the settled one by this many buffer times is a backlog:
// input buffers are dropped until the delay is within half a buffer of it.
constexpr double kBacklogBuffers = 0.5;
// A delay shorter by this much is taken as the new one at once (the device lost
// time; nothing to drop, and slowing down would take minutes).
constexpr double kShortfallSeconds = 0.010;
// Counts beyond the settled value by this many buffers are a backlog, dropped
// until the counts are back at that value ...
constexpr int32_t kBacklogCount = 3;
// ... and beyond +-1 a clock offset: the integrated rate moves by this
// fraction per buffer and unit, plus a kick of this fraction per unit.
constexpr double kCountIntegral = 2e-6;
constexpr double kCountKick = 20e-6;
// The readings' mean delay is taken over this long.
constexpr double kMeanSeconds = 1.0;

}  // namespace

void TDriftControl::Start(uint32_t numSam, uint32_t silentBuffers) {
    *this = TDriftControl{};
    input_.Reset();
    output_.Reset();
    numSam_ = numSam;
    bufferSeconds_ = numSam * kNominalPeriod;
    outputFrames_ = static_cast<double>(silentBuffers) * numSam;
    meanReadings_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(kMeanSeconds / bufferSeconds_)));
}

void TDriftControl::OutputSlotTaken(double playedTime) {
    // The slot last held the buffer written a ring of slots before this one.
    const double endOfLast = outputFrames_ - (kRingSlots - 1) * static_cast<double>(numSam_);
    if (playedTime <= 0 || endOfLast <= 0)
        return;
    if (output_.Observe(endOfLast, playedTime) != 0)
        jumped_ = true;
    // A buffer written before a backlog ended may have played before the gap.
    if (endOfLast > meanFromOutputFrame_)
        outputMean_.Add(playedTime - endOfLast * kNominalPeriod, meanReadings_);
}

void TDriftControl::InputTaken(uint32_t frames, double recordedTime) {
    inputFrames_ += frames;
    if (recordedTime <= 0 || frames == 0)
        return;
    if (input_.Observe(inputFrames_, recordedTime) != 0)
        jumped_ = true;
    inputMean_.Add(recordedTime - inputFrames_ * kNominalPeriod, meanReadings_);
}

bool TDriftControl::TimingTrusted() const {
    return input_.Span() >= kTrustSpanSeconds && output_.Span() >= kTrustSpanSeconds &&
           input_.Scatter() < kTrustedScatterSeconds && output_.Scatter() < kTrustedScatterSeconds;
}

double TDriftControl::MeasureDelay() const {
    return output_.TimeOf(outputFrames_) - input_.TimeOf(inputFrames_);
}

bool TDriftControl::MeanDelayFormed() const {
    return inputMean_.Readings >= meanReadings_ && outputMean_.Readings >= meanReadings_;
}

// The delay from the readings' means at the nominal rate: over a second, a
// clock offset of even 1000 ppm moves it by a millisecond only.
double TDriftControl::MeanDelay() const {
    return outputMean_.Mean - inputMean_.Mean + (outputFrames_ - inputFrames_) * kNominalPeriod;
}

double TDriftControl::RateRatioPpm() const {
    if (timed_)
        return (output_.Period() / input_.Period() - 1.0) * 1e6;
    return countRate_ * 1e6;
}

// The counts decide alone for the first seconds; the second half of them gives
// the value the counts settle at. Then the timing, if trusted, or the counts
// against that value.
void TDriftControl::Settle(int32_t countDifference) {
    if (settled_)
        return;
    const double seconds = ++decisions_ * bufferSeconds_;
    if (seconds >= kSettleSeconds / 2) {
        settleSum_ += countDifference;
        ++settleCount_;
    }
    if (seconds < kSettleSeconds)
        return;
    settled_ = true;
    settledCount_ = static_cast<int32_t>(std::lround(settleSum_ / settleCount_));
    timed_ = TimingTrusted();
    baseline_ = delay_ = timed_ ? MeasureDelay() : MeanDelay();
    jumped_ = false;
}

TDriftControl::TInputFate TDriftControl::NextInputFate(int32_t countDifference) {
    if (!settled_)
        return TInputFate::Encode;
    if (!timed_)
        return CountedFate(countDifference);
    delay_ = MeasureDelay();
    const double excess = delay_ - baseline_;
    if (excess >= kBacklogBuffers * bufferSeconds_)
        return Dropping();
    // The end of a backlog, a gap shorter than a buffer, or time lost: this is
    // the delay from now on.
    if (dropping_ || jumped_ || excess < -kShortfallSeconds) {
        dropping_ = false;
        jumped_ = false;
        baseline_ = delay_;
    }
    return TInputFate::Encode;
}

TDriftControl::TInputFate TDriftControl::CountedFate(int32_t countDifference) {
    const int32_t over = countDifference - settledCount_;
    if (over >= kBacklogCount || (dropping_ && over > 0))
        return Dropping();
    if (dropping_) {
        // The backlog is gone to a buffer; where the counts stand now is where
        // they settle after the gap, and no offset of the clocks to integrate.
        // The readings before and during the gap say nothing of the delay now.
        dropping_ = false;
        settledCount_ = countDifference;
        inputMean_ = outputMean_ = TOffsetMean{};
        meanFromOutputFrame_ = outputFrames_;
        trimDue_ = true;
    }
    if (!MeanDelayFormed())
        return TInputFate::Encode;
    delay_ = MeanDelay();
    if (trimDue_) {
        trimDue_ = false;
        if (delay_ - baseline_ >= kBacklogBuffers * bufferSeconds_) {
            dropping_ = true;  // the same backlog's last buffer
            return TInputFate::Drop;
        }
    }
    return TInputFate::Encode;
}

TDriftControl::TInputFate TDriftControl::Dropping() {
    const bool first = !dropping_;
    dropping_ = true;
    return first ? TInputFate::DropNewBacklog : TInputFate::Drop;
}

int32_t TDriftControl::NextCorrection(uint32_t most, int32_t countDifference) {
    outputFrames_ += numSam_;
    const int32_t cap = static_cast<int32_t>(most);
    const bool wasSettled = settled_;
    Settle(countDifference);
    if (!wasSettled) {
        if (countDifference >= -1 && countDifference <= 1)
            return 0;
        const int64_t frames = kCountFramesPerUnit * static_cast<int64_t>(countDifference);
        return static_cast<int32_t>(std::clamp<int64_t>(frames, -cap, cap));
    }
    const double fraction = timed_ ? TimedFraction() : CountedFraction(countDifference);
    carried_ += fraction * numSam_;
    int32_t frames = static_cast<int32_t>(carried_);  // towards zero
    carried_ -= frames;
    if (frames > cap || frames < -cap) {
        frames = frames > 0 ? cap : -cap;
        carried_ = 0;
    }
    return frames;
}

// Input frames to drop per output frame: the rate ratio, and the pull.
double TDriftControl::TimedFraction() {
    return output_.Period() / input_.Period() - 1.0 + kDelayPull * (delay_ - baseline_);
}

double TDriftControl::CountedFraction(int32_t countDifference) {
    const int32_t over = countDifference - settledCount_;
    if (over >= -1 && over <= 1)
        return countRate_;
    const double units = over > 0 ? over - 1 : over + 1;
    countRate_ += kCountIntegral * units;
    return countRate_ + kCountKick * units;
}

}  // namespace quorvel
