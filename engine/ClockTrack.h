#pragma once
// Follows one device's sample clock from the moments its buffers ended: a
// second-order delay-locked loop over (frames so far, time of the last one),
// which gives the time of any frame of the stream and the device's true frame
// period, free of the jitter of single time readings.
//
// A reading off the followed line by more than a jump (a gap: the device lost
// or skipped time) moves the line to it at once and keeps the period; the
// owner learns of it from Observe's result.

#include <cmath>
#include <cstdint>

namespace quorvel {

struct TClockTrack {
    // Seconds per frame at the nominal rate.
    double NominalPeriod = 1.0 / 192000.0;
    // Bandwidth (Hz) for the first WideSeconds of readings, then Bandwidth: wide
    // at first so that a clock far from nominal is found within a few seconds,
    // then narrow so that a reading's jitter barely moves the line.
    double WideBandwidth = 1.0;
    double WideSeconds = 3.0;
    double Bandwidth = 0.1;
    double JumpSeconds = 0.004;

    bool Anchored = false;
    double AnchorTime = 0;    // when frame AnchorFrames ended, on the line
    double AnchorFrames = 0;  // frames since the stream began
    double Period = 0;        // seconds per frame
    double FirstTime = 0;
    uint32_t Readings = 0;

    void Reset() {
        Anchored = false;
        Period = NominalPeriod;
        Readings = 0;
    }

    // The moment the frame `frames` of the stream ends, on the line.
    double TimeOf(double frames) const { return AnchorTime + (frames - AnchorFrames) * Period; }

    // Frames `frames` of the stream had ended at `time`. Returns the jump (the
    // reading's distance from the line) when it moved the line at once, else 0.
    double Observe(double frames, double time) {
        ++Readings;
        if (!Anchored) {
            Anchored = true;
            AnchorTime = time;
            AnchorFrames = frames;
            FirstTime = time;
            Period = NominalPeriod;
            return 0;
        }
        const double span = frames - AnchorFrames;
        if (span <= 0)
            return 0;
        const double predicted = AnchorTime + span * Period;
        const double error = time - predicted;
        AnchorFrames = frames;
        if (std::fabs(error) > JumpSeconds) {
            AnchorTime = time;
            return error;
        }
        const double bandwidth = time - FirstTime < WideSeconds ? WideBandwidth : Bandwidth;
        // Long buffers at the wide bandwidth would make the loop ring: kept below 0.5.
        const double omega = std::fmin(2 * M_PI * bandwidth * span * Period, 0.5);
        AnchorTime = predicted + std::sqrt(2.0) * omega * error;
        Period += omega * omega * error / span;
        return 0;
    }
};

}  // namespace quorvel
