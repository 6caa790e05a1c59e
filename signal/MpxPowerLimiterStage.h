#pragma once
// The multiplex power limiter (ITU-R BS.412): one gain on left and right
// alike, before the composite, so that the multiplex power over every 60 s
// stays at or below a threshold (dBr) while the stereo image and separation
// stay as they are.
//
// Every 10 ms (one segment of the power meter) the gain for the next segment
// is worked out from two figures:
//   1. A smoothed estimate of the programme's audio power before the gain,
//      rising with a time constant of 1.5 s and falling with one of 10 s. The
//      gain puts the estimate, with the pilot's and RDS's power, 0.5 dB under
//      the threshold. Gain changes this slow follow the programme's loudness
//      over phrases, not its syllables or beats, so nothing pumps; the 0.5 dB
//      is room for the attack to catch a sudden rise.
//   2. A ceiling from the meter: the gain at which the 60-s window that the
//      next segment closes stays at the threshold, with that segment's audio
//      taken to be as loud as the last. It only binds where the estimate lags
//      far behind (a long quiet passage and then a very loud one).
// The gain goes linearly from its old value to the new one over the segment:
// no edges, nothing added beyond a few hundred hertz around the programme.
//
// The audio power of a pair is that of its audio part of the composite,
// 0.43 (L + R) plus level (L - R) on the 38 kHz subcarrier (mean square 1/2).
// The pilot's and RDS's power is what the meter measured in the last segment
// beyond the audio the limiter let through.
//
// Fixed state only: no allocation, no lock, no system call.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "signal/MpxPowerMeter.h"
#include "signal/StereoLanes.h"

namespace quorvel {

struct TMpxPowerLimiter {
    static constexpr uint32_t kSegmentFrames = TMpxPowerMeter::kSegmentFrames;
    static constexpr double kSegmentSeconds = kSegmentFrames / 192000.0;
    static constexpr double kAttackSeconds = 1.5;
    static constexpr double kReleaseSeconds = 10.0;
    static constexpr double kMarginDb = 0.5;
    static constexpr double kMonoFactor = 0.43;

    double Gain = 1.0;      // of the frame now
    double GainStep = 0.0;  // per frame, towards the next segment's gain
    double Target = 1.0;    // the gain at the end of this segment
    double AudioSum = 0.0;  // audio power before the gain, this segment
    double PassedSum = 0.0;  // audio power after the gain, this segment
    double Estimate = 0.0;  // the smoothed audio power before the gain
    uint32_t SegmentFrame = 0;
    bool Estimated = false;  // the estimate holds a measurement

    // The running sums and the gain, held in locals (registers) by the caller
    // while it steps frame by frame: stored in the stage, each would make a
    // trip through memory part of its chain from frame to frame.
    struct TRunning {
        double Gain, GainStep, AudioSum, PassedSum;
        uint32_t SegmentFrame;
    };
    TRunning Begin() const { return {Gain, GainStep, AudioSum, PassedSum, SegmentFrame}; }
    void End(const TRunning& run) {
        Gain = run.Gain;
        GainStep = run.GainStep;
        AudioSum = run.AudioSum;
        PassedSum = run.PassedSum;
        SegmentFrame = run.SegmentFrame;
    }

    // Takes one pair with the 38 kHz level it will be sent with and gives it
    // back scaled; thresholdPower: the threshold as a mean square.
    TLanes Step(TRunning& run, TLanes pair, double level38k, double thresholdPower,
                const TMpxPowerMeter& meter) {
        const double sum = kMonoFactor * (pair[0] + pair[1]);
        const double difference = level38k * (pair[0] - pair[1]);
        const double power = sum * sum + 0.5 * difference * difference;
        run.AudioSum += power;
        run.PassedSum += run.Gain * run.Gain * power;
        const TLanes scaled = pair * run.Gain;
        run.Gain += run.GainStep;
        if (++run.SegmentFrame == kSegmentFrames) [[unlikely]] {
            End(run);
            CloseSegment(thresholdPower, meter);
            run = Begin();
        }
        return scaled;
    }

    // The same for `count` pairs in place, each with its level (levels[k]).
    void Process(TLanes* pairs, const float* levels, uint32_t count, double thresholdPower,
                 const TMpxPowerMeter& meter) {
        TRunning run = Begin();
        for (uint32_t k = 0; k < count; ++k)
            pairs[k] = Step(run, pairs[k], levels[k], thresholdPower, meter);
        End(run);
    }

    static double ThresholdPower(double thresholdDbr) {
        return TMpxPowerMeter::kReferencePower * std::pow(10.0, thresholdDbr / 10.0);
    }

  private:
    void CloseSegment(double thresholdPower, const TMpxPowerMeter& meter) {
        const double audio = AudioSum / kSegmentFrames;
        const double passed = PassedSum / kSegmentFrames;
        AudioSum = PassedSum = 0.0;
        SegmentFrame = 0;
        // The gain reached: where it was heading, without the steps' rounding
        // (so that a gain back at unity is exactly 1 and leaves the bits alone).
        const double now = Target;

        // The meter closes its segments a few frames after this stage (the
        // composite follows the audio stages group by group), close enough to
        // tell the carriers' power.
        const double carriers = std::max(0.0, meter.LastSegment - passed);

        if (!Estimated) {
            Estimate = audio;
            Estimated = true;
        } else {
            const double seconds = audio > Estimate ? kAttackSeconds : kReleaseSeconds;
            Estimate += (audio - Estimate) * (1.0 - std::exp(-kSegmentSeconds / seconds));
        }

        const double target = thresholdPower * std::pow(10.0, -kMarginDb / 10.0) - carriers;
        double squared = 1.0;
        if (Estimate > 0.0)
            squared = std::clamp(target / Estimate, 0.0, 1.0);

        // The ceiling: the window ending with the next segment holds the
        // newest kWindowSegments - 2 whole segments, the one this stage has
        // just closed (the meter has not yet), and the next.
        if (audio > 0.0) {
            const double window = TMpxPowerMeter::kWindowSegments;
            const double budget = window * thresholdPower -
                                  meter.NewestSum(TMpxPowerMeter::kWindowSegments - 2) -
                                  (carriers + passed) - carriers;
            // Over a linear ramp from g0 to g the mean of the squared gain is
            // (g0^2 + g0 g + g^2) / 3: the largest g that keeps it in budget.
            const double room = budget / audio;
            const double discriminant = 12.0 * room - 3.0 * now * now;
            const double ceiling =
                discriminant > 0.0 ? std::max(0.0, (std::sqrt(discriminant) - now) / 2.0) : 0.0;
            squared = std::min(squared, ceiling * ceiling);
        }
        const double next = std::sqrt(squared);
        Gain = now;
        Target = next;
        GainStep = (next - now) / kSegmentFrames;
    }
};

// The stage's state: unity gain at program start, carried across blocks and
// streams, reset with the encoder.
extern TMpxPowerLimiter MpxPowerLimiter;

}  // namespace quorvel
