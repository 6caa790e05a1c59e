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
// Until then, the frames per unit of PiC - PoC beyond +-1 of the level they
// reached in the first buffers (see StartUnits), taken from their mean over a
// tenth of a second: short buffers' counts jump by a unit or two with every
// burst of callbacks.
constexpr int64_t kCountFramesPerUnit = 8;
constexpr double kStartMeanSeconds = 0.1;
// The level: the counts' mean over the second half of the first half second,
// or of the first 40 buffers where they are shorter (the smallest buffers'
// counts may run off by a unit every few hundred buffers).
constexpr double kStartLevelSeconds = 0.5;
constexpr uint32_t kStartLevelBuffers = 40;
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
    meanReadings_ =
        std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(kMeanSeconds / bufferSeconds_)));
    startReadings_ = std::max<uint32_t>(
        1, static_cast<uint32_t>(std::lround(kStartMeanSeconds / bufferSeconds_)));
    levelBuffers_ = std::clamp<uint32_t>(
        static_cast<uint32_t>(std::lround(kStartLevelSeconds / bufferSeconds_)), 2,
        kStartLevelBuffers);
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
    const double seconds = ++decisions_ * bufferSeconds_;
    if (seconds >= kSettleSeconds / 2) {
        settleSum_ += countDifference;
        settleHigh_ = settleCount_ == 0 ? countDifference : std::max(settleHigh_, countDifference);
        ++settleCount_;
    }
    if (seconds < kSettleSeconds)
        return;
    settled_ = true;
    settledMean_ = settleSum_ / settleCount_;
    settledCount_ = static_cast<int32_t>(std::lround(settledMean_));
    countJitter_ = std::max(0, settleHigh_ - settledCount_);
    timed_ = stampRates_ && TimingTrusted();
    baseline_ = delay_ = timed_ ? MeasureDelay() : MeanDelay();
    jumped_ = false;
}

// Only where the counts decide: with timing trusted, the played stamps show
// the gap themselves. Before the counts settle, a gap settles with them. What
// is left over, under half a buffer either way, counts towards the next gap.
void TDriftControl::OutputPlayedDry(uint64_t frames) {
    if (!settled_ || timed_)
        return;
    dryFrames_ += static_cast<double>(frames);
    const auto buffers = static_cast<int32_t>(std::lround(dryFrames_ / numSam_));
    if (buffers <= 0)
        return;
    gapDrops_ += buffers;
    dryFrames_ -= static_cast<double>(buffers) * numSam_;
}

TDriftControl::TInputFate TDriftControl::NextInputFate(int32_t countDifference,
                                                      bool outputAboveStart) {
    if (!settled_)
        return TInputFate::Encode;
    // While the output still waits for the late buffers, dropping them would
    // lengthen the gap it tells of, and it would tell of more: a gap's buffers
    // go once the output holds more than a start gives it, so that it never
    // holds less. Until then the buffers are encoded as ever.
    if (gapDrops_ > 0)
        return outputAboveStart ? GapFate() : TInputFate::Encode;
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
    if (trimDrops_ > 0)
        return Trimming();
    // Bursts of callbacks lift the counts by up to the jitter seen while they
    // settled: only beyond it is there a backlog, and dropping stops there.
    const int32_t over = countDifference - settledCount_;
    if (over >= kBacklogCount + countJitter_ || (dropping_ && over > countJitter_))
        return Dropping();
    if (dropping_ || trimmed_) {
        // The backlog is gone to a buffer or two; where the counts stand now is
        // where they settle, and no offset of the clocks to integrate. The
        // readings before and during the gap say nothing of the delay now.
        trimDue_ = dropping_;
        dropping_ = trimmed_ = false;
        settledCount_ = countDifference;
        countMean_ = inputMean_ = outputMean_ = TRunningMean{};
        resettle_ = true;
        meanFromOutputFrame_ = outputFrames_;
    }
    if (!MeanDelayFormed())
        return TInputFate::Encode;
    delay_ = MeanDelay();
    if (trimDue_) {
        // What the counts left of the backlog, to the nearest buffer, goes too.
        trimDue_ = false;
        trimDrops_ = static_cast<int32_t>(std::lround((delay_ - baseline_) / bufferSeconds_));
        if (trimDrops_ > 0)
            return Trimming();
    }
    return TInputFate::Encode;
}

// What remains of a backlog once the readings' mean tells it, a buffer at a time.
TDriftControl::TInputFate TDriftControl::Trimming() {
    trimmed_ = true;
    return TInputFate::Drop;
}

void TDriftControl::InputDropped() {
    if (gapDrops_ > 0) {
        droppingGap_ = --gapDrops_ > 0;
        return;
    }
    if (trimDrops_ > 0)
        --trimDrops_;
}

// The buffers of an output gap, one after the other: one backlog.
TDriftControl::TInputFate TDriftControl::GapFate() const {
    return droppingGap_ ? TInputFate::Drop : TInputFate::DropNewBacklog;
}

TDriftControl::TInputFate TDriftControl::Dropping() {
    const bool first = !dropping_;
    dropping_ = true;
    return first ? TInputFate::DropNewBacklog : TInputFate::Drop;
}

// A device's own latency leaves the counts off 0 from the start: a sound
// server hands an output buffer back only once it has played it, tens of ms
// after it took it, while the input's buffers come back at once (at 10-ms
// buffers PiC - PoC starts at 4 or 5). That is no offset of the clocks, and
// taking it back dropped 40 ms of programme over the first seconds, the
// counts still moving while they settled. So the start's rule works from the
// level the counts reach in the first buffers, and corrects nothing meanwhile.
int64_t TDriftControl::StartUnits(int32_t countDifference) {
    const uint32_t buffer = decisions_ + 1;  // this decision's, from 1
    startMean_.Add(countDifference, startReadings_);
    if (buffer <= levelBuffers_) {
        if (2 * buffer > levelBuffers_)
            startLevel_.Add(countDifference, levelBuffers_);
        return 0;
    }
    return std::lround(startMean_.Mean - startLevel_.Mean);
}

int32_t TDriftControl::NextCorrection(uint32_t most, int32_t countDifference) {
    outputFrames_ += numSam_;
    const int32_t cap = static_cast<int32_t>(most);
    if (!settled_) {
        const int64_t units = StartUnits(countDifference);
        Settle(countDifference);
        if (units >= -1 && units <= 1)
            return 0;
        return static_cast<int32_t>(std::clamp<int64_t>(kCountFramesPerUnit * units, -cap, cap));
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

// The counts jump by a buffer or two with every burst of callbacks, more so the
// shorter the buffers: their mean over a second is what tells a clock offset.
double TDriftControl::CountedFraction(int32_t countDifference) {
    countMean_.Add(countDifference, meanReadings_);
    if (countMean_.Readings < meanReadings_)
        return countRate_;
    if (resettle_) {
        // The first mean after a backlog: where the counts settle now.
        resettle_ = false;
        settledMean_ = countMean_.Mean;
    }
    const double over = countMean_.Mean - settledMean_;
    if (over >= -1 && over <= 1)
        return countRate_;
    const double units = over > 0 ? over - 1 : over + 1;
    countRate_ += kCountIntegral * units;
    return countRate_ + kCountKick * units;
}

}  // namespace quorvel
