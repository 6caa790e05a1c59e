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
#include <cstring>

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
    double SegmentGain = 1.0;  // of the segment's first frame
    double GainStep = 0.0;  // per frame, towards the next segment's gain
    double Target = 1.0;    // the gain at the end of this segment
    double AudioSum = 0.0;  // audio power before the gain, this segment
    double PassedSum = 0.0;  // audio power after the gain, this segment
    double Estimate = 0.0;  // the smoothed audio power before the gain
    uint32_t SegmentFrame = 0;
    bool Estimated = false;  // the estimate holds a measurement

    // Takes `count` pairs in place, each with the 38 kHz level it will be
    // sent with (levels[k]), and scales them; thresholdPower: the threshold as
    // a mean square.
    void Process(TLanes* pairs, const double* levels, uint32_t count, double thresholdPower,
                 const TMpxPowerMeter& meter) {
        for (uint32_t k = 0; k < count;) {
            const uint32_t span = std::min(count - k, kSegmentFrames - SegmentFrame);
            Scale(pairs + k, levels + k, span);
            k += span;
            SegmentFrame += span;
            if (SegmentFrame == kSegmentFrames)
                CloseSegment(thresholdPower, meter);
        }
        Gain = SegmentGain + double(SegmentFrame) * GainStep;
    }

    static double ThresholdPower(double thresholdDbr) {
        return TMpxPowerMeter::kReferencePower * std::pow(10.0, thresholdDbr / 10.0);
    }

  private:
    // `count` pairs of the segment under way, from its frame SegmentFrame on.
    // A frame's gain is worked out from its place in the segment, not by
    // adding the step frame by frame, and the sums are kept four frames wide
    // (as two vectors of two, which every processor holds in registers): no
    // frame waits on the one before.
    void Scale(TLanes* pairs, const double* levels, uint32_t count) {
        const TLanes rampLow = {0.0, 1.0}, rampHigh = {2.0, 3.0};
        TLanes audioLow = {0.0, 0.0}, audioHigh = audioLow, passedLow = audioLow,
               passedHigh = audioLow;
        uint32_t k = 0;
        for (; k + 4 <= count; k += 4) {
            TLanes levelLow, levelHigh;
            std::memcpy(&levelLow, levels + k, sizeof levelLow);
            std::memcpy(&levelHigh, levels + k + 2, sizeof levelHigh);
            const double at = double(SegmentFrame + k);
            const TLanes gainLow = SegmentGain + (at + rampLow) * GainStep;
            const TLanes gainHigh = SegmentGain + (at + rampHigh) * GainStep;
            Accumulate(pairs + k, levelLow, gainLow, audioLow, passedLow);
            Accumulate(pairs + k + 2, levelHigh, gainHigh, audioHigh, passedHigh);
        }
        double audioTail = 0.0, passedTail = 0.0;
        for (; k < count; ++k) {
            const TLanes pair = pairs[k];
            const double sum = kMonoFactor * (pair[0] + pair[1]);
            const double difference = levels[k] * (pair[0] - pair[1]);
            const double power = sum * sum + 0.5 * difference * difference;
            const double gain = SegmentGain + double(SegmentFrame + k) * GainStep;
            audioTail += power;
            passedTail += gain * gain * power;
            pairs[k] = pair * gain;
        }
        AudioSum += ((audioLow[0] + audioLow[1]) + (audioHigh[0] + audioHigh[1])) + audioTail;
        PassedSum += ((passedLow[0] + passedLow[1]) + (passedHigh[0] + passedHigh[1])) + passedTail;
    }

    // Two frames' power summed into `audio` and, after their gains, into
    // `passed`; the pairs scaled in place.
    static void Accumulate(TLanes* two, TLanes level, TLanes gain, TLanes& audio, TLanes& passed) {
        const TLanes first = two[0], second = two[1];
        const TLanes left = __builtin_shufflevector(first, second, 0, 2);
        const TLanes right = __builtin_shufflevector(first, second, 1, 3);
        const TLanes sum = kMonoFactor * (left + right);
        const TLanes difference = level * (left - right);
        const TLanes power = sum * sum + 0.5 * difference * difference;
        audio += power;
        passed += gain * gain * power;
        two[0] = first * __builtin_shufflevector(gain, gain, 0, 0);
        two[1] = second * __builtin_shufflevector(gain, gain, 1, 1);
    }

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
        SegmentGain = now;
        Target = next;
        GainStep = (next - now) / kSegmentFrames;
    }
};

// The stage's state: unity gain at program start, carried across blocks and
// streams, reset with the encoder.
extern TMpxPowerLimiter MpxPowerLimiter;

}  // namespace quorvel
