#pragma once
// Keeps the input and the output device in step: from the moments the devices
// recorded and played each buffer, it follows both sample clocks (TClockTrack)
// and the delay from a frame's recording to its playing, and decides how many
// frames each input buffer's next pass drops or inserts.
//
// Two kinds of difference, two answers:
// - the clocks' rates differ (a few to a few thousand ppm): each buffer drops
//   or inserts the frames that the measured rate ratio asks for, spread evenly
//   and carried over from buffer to buffer, plus a weak pull that holds the
//   delay where it settled after the start. The programme keeps its pitch.
// - the delay jumped (an output gap, a stall of the whole program, a device that
//   lost time): never followed by playing faster or slower. Whole input buffers
//   of backlog are dropped at once, at one point; what remains, less than a
//   buffer, becomes the new delay.
// For the first seconds of a stream, while the clocks are being found, the
// completion counts decide as they always have: coarse, but quick enough for
// the smallest buffers, whose output holds only a millisecond.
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

    // What becomes of the next recorded input buffer, decided before the pump
    // takes it: encoded, or dropped with a backlog (the first of a backlog
    // starts a new one). Once the backlog is gone, what remains of it, less
    // than a buffer, becomes the delay held.
    enum class TInputFate { Encode, Drop, DropNewBacklog };
    TInputFate NextInputFate();
    // The pump takes the next recorded input buffer (encoded or dropped): its
    // frames, and the moment its last frame was recorded (0: unknown).
    void InputTaken(uint32_t frames, double recordedTime);
    // The pump takes the output slot for the next buffer it writes; the slot's
    // last buffer (if it had one) ended playing at `playedTime` (0: unknown).
    void OutputSlotTaken(double playedTime);
    // After the buffer is encoded: frames that the just-encoded slot's next pass
    // drops (positive) or inserts (negative). `most` is the caller's cap: a
    // correction it cuts is not carried over. `countDifference` is PiC - PoC:
    // until both clocks are found it decides alone, coarsely but at once, as
    // the completion counts always have (8 frames per unit beyond +-1).
    int32_t NextCorrection(uint32_t most, int32_t countDifference);

    // Read by anyone through the engine's published copies.
    bool DelayKnown() const { return baselineSet_; }
    double Delay() const { return delay_; }  // seconds from recording to playing, last measured
    double RateRatioPpm() const;             // input rate against output rate, minus one
    uint32_t Rebaselines() const { return rebaselines_; }

  private:
    // From the next input frame's recording to the next output frame's playing.
    double MeasureDelay() const;
    bool TracksReady() const;
    void SettleBaseline();

    TClockTrack input_, output_;
    uint32_t numSam_ = 0;
    double bufferSeconds_ = 0;
    double inputFrames_ = 0;      // recorded frames of every input buffer taken so far
    double outputFrames_ = 0;     // first frame of the output buffer being written
    double carried_ = 0;          // fraction of a frame carried to the next buffer
    double baseline_ = 0;         // the delay held
    double delay_ = 0;
    bool clocksFound_ = false;
    uint32_t ratioOnlyBuffers_ = 0;
    bool baselineSet_ = false;
    bool jumped_ = false;         // a track moved at once since the last look
    bool dropping_ = false;       // a backlog is being dropped
    uint32_t rebaselines_ = 0;
};

}  // namespace quorvel
