#pragma once
// Keeps the input and the output device in step, and the programme at its true
// pitch, from two kinds of evidence:
// - the moments each buffer was recorded or played (WAVEHDR::dwTime), when the
//   hosts tell them well (steadily, and from the device's clock, not a sound
//   server's estimate): both sample clocks are followed (TClockTrack), each
//   buffer drops or inserts the frames the measured rate ratio asks for,
//   spread evenly and carried over in fractions of a frame, with a weak pull
//   that holds the delay from recording to playing where it settled;
// - otherwise the completion counts, PiC - PoC, their mean over a second
//   measured against the value they settled at after the start (the device
//   layers keep some buffers in hand, so it need not be 0): inside +-1 of it
//   nothing is corrected, so two devices on one clock play the programme
//   exactly at pitch; beyond it a rate is integrated slowly, as real clock
//   offsets need.
// For the first seconds of a stream the counts decide as they always have
// (8 frames per unit of PiC - PoC beyond +-1): coarse, but at once, as the
// smallest buffers need; but from the level they reach in the first buffers
// (a device's latency), not from 0, and on their mean over a tenth of a second.
//
// A backlog (an output gap, a stall of the whole program) is never followed
// by playing faster: whole input buffers are dropped at once, one after the
// other, so the programme jumps at one point only; what remains, less than a
// buffer, is the delay from then on. Where the output tells how much silence
// it played for want of a buffer, that is the backlog, to the frame: found at
// once, however little the counts moved and however much they jitter. The
// counts find a backlog only to a buffer or, with counts that jitter, a few:
// where the timing wanders too much to decide the rate, its mean over a second
// still tells the delay to a millisecond or two, and once that mean has formed
// after a backlog, what is left of it goes too, to the nearest buffer, again
// at one point.
//
// The pump owns it (one pump run at a time); nothing here allocates or waits.

#include <cstdint>

#include "engine/ClockTrack.h"

namespace quorvel {

class TDriftControl {
  public:
    // A new stream: `silentBuffers` output buffers of NumSam frames stand ahead
    // of the first one the pump writes.
    void Start(uint32_t numSam, uint32_t silentBuffers);
    // The output played `frames` of silence for want of a buffer: everything
    // after it plays that much later.
    void OutputPlayedDry(uint64_t frames);
    // After the start: whether both devices' stamps may tell the rate
    // (IWaveIn::StampsFollowClock); if not, only the counts decide it.
    void UseStampRates(bool usable) { stampRates_ = usable; }

    // What becomes of the next recorded input buffer, decided before the pump
    // takes it; `countDifference` is PiC - PoC; `outputAboveStart`: the output
    // holds more buffers than a start gives it. A dropped buffer pairs with no
    // output buffer; the first of a backlog starts a new one.
    enum class TInputFate { Encode, Drop, DropNewBacklog };
    TInputFate NextInputFate(int32_t countDifference, bool outputAboveStart);
    // The pump takes the next recorded input buffer (encoded or dropped): its
    // frames, and the moment its last frame was recorded (0: unknown).
    void InputTaken(uint32_t frames, double recordedTime);
    // ... and it was dropped.
    void InputDropped();
    // The pump takes the output slot for the next buffer it writes; the slot's
    // last buffer (if it had one) ended playing at `playedTime` (0: unknown).
    void OutputSlotTaken(double playedTime);
    // After the buffer is encoded: frames that the just-encoded slot's next pass
    // drops (positive) or inserts (negative). `most` is the caller's cap: a
    // correction it cuts is not carried over. `countDifference` as above,
    // after the pair was taken.
    int32_t NextCorrection(uint32_t most, int32_t countDifference);

    // Published by the engine.
    // Whether the hosts tell the time, so that Delay() means something.
    bool DelayKnown() const { return settled_ && (timed_ || MeanDelayFormed()); }
    double Delay() const { return delay_; }  // seconds from recording to playing, if known
    double RateRatioPpm() const;             // input rate against output rate, minus one

  private:
    // A mean over about the last second (`most` readings): of how far a
    // device's readings lie from its frames at the nominal rate, or of the counts.
    struct TRunningMean {
        double Mean = 0;
        uint32_t Readings = 0;
        void Add(double offset, uint32_t most) {
            if (Readings < most)
                ++Readings;
            Mean += (offset - Mean) / Readings;
        }
    };

    bool TimingTrusted() const;
    bool MeanDelayFormed() const;
    double MeanDelay() const;
    TInputFate CountedFate(int32_t countDifference);
    int64_t StartUnits(int32_t countDifference);
    void Settle(int32_t countDifference);
    double MeasureDelay() const;
    TInputFate Dropping();
    TInputFate Trimming();
    TInputFate GapFate() const;
    double TimedFraction();
    double CountedFraction(int32_t countDifference);

    TClockTrack input_, output_;
    TRunningMean inputMean_, outputMean_;
    uint32_t meanReadings_ = 1;  // buffers in a second
    TRunningMean startMean_;     // the counts while they settle (kStartMeanSeconds)
    uint32_t startReadings_ = 1;
    TRunningMean startLevel_;    // where they stand after the first buffers (StartUnits)
    uint32_t levelBuffers_ = 2;
    bool trimDue_ = false;       // a backlog ended on the counts; the mean delay to look at
    int32_t trimDrops_ = 0;      // buffers still to drop of what the counts left of it
    bool trimmed_ = false;       // the last buffer dropped was one of those
    double dryFrames_ = 0;       // silence played and not yet dropped (may be below 0)
    int32_t gapDrops_ = 0;       // buffers still to drop for it
    bool droppingGap_ = false;   // a buffer of the gap has gone
    double meanFromOutputFrame_ = 0;  // output buffers the means take: those ending after it
    uint32_t numSam_ = 0;
    double bufferSeconds_ = 0;
    double inputFrames_ = 0;   // recorded frames of every input buffer taken so far
    double outputFrames_ = 0;  // first frame of the output buffer being written
    double carried_ = 0;       // fraction of a frame carried to the next buffer
    uint32_t decisions_ = 0;
    double settleSum_ = 0;     // PiC - PoC summed over the second half of settling
    uint32_t settleCount_ = 0;
    int32_t settleHigh_ = 0;   // the highest PiC - PoC while they settled
    bool settled_ = false;
    bool stampRates_ = true;   // UseStampRates
    bool timed_ = false;       // the rate ratio of the timing decides
    int32_t settledCount_ = 0;  // PiC - PoC held, against which a backlog is found
    int32_t countJitter_ = 0;   // how far above it the counts went while they settled
    double settledMean_ = 0;    // their mean held, against which a clock offset is found
    TRunningMean countMean_;
    bool resettle_ = false;     // after a backlog, the counts' next mean is the one held
    double countRate_ = 0;     // the counts' integrated fraction
    double baseline_ = 0;      // the delay held
    double delay_ = 0;
    bool jumped_ = false;      // a track moved at once since the last look
    bool dropping_ = false;    // a backlog is being dropped
};

}  // namespace quorvel
