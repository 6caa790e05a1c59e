#pragma once
// The multiplex power as ITU-R BS.412 defines it: the mean square of the whole
// composite (audio, pilot and RDS, exactly as it leaves) over 60 s, against
// the mean square of one sine of +-19 kHz deviation, where +-75 kHz is full
// scale: a sine of peak 19/75 reads 0 dBr.
//
// The composite's energy is summed per segment of 10 ms; a ring of the last
// 6000 segment means gives the 60-s mean. Before a minute has passed the mean
// covers the segments there are. The ring's running sum is formed afresh
// from the ring once per turn, so rounding never piles up over hours.
//
// It measures and never changes the output; fixed arrays only: no
// allocation, no lock, no system call.

#include <array>
#include <cmath>
#include <cstdint>

namespace quorvel {

struct TMpxPowerMeter {
    static constexpr uint32_t kSegmentFrames = 1920;  // 10 ms at 192 kHz
    static constexpr uint32_t kWindowSegments = 6000;  // 60 s
    // The mean square of a sine of peak 19/75: 0 dBr.
    static constexpr double kReferencePower = (19.0 / 75.0) * (19.0 / 75.0) / 2.0;
    // What a silent or just-started meter reads.
    static constexpr float kFloorDbr = -99.0f;

    std::array<double, kWindowSegments> Segments{};  // mean squares, oldest overwritten first
    double WindowSum = 0.0;    // sum of the ring
    double SegmentSum = 0.0;   // energy of the segment under way
    double LastSegment = 0.0;  // mean square of the latest whole segment
    uint32_t SegmentFrame = 0;
    uint32_t Next = 0;    // the ring's slot for the next whole segment
    uint32_t Filled = 0;  // whole segments in the ring, up to kWindowSegments

    // Frames the segment under way still takes.
    uint32_t SegmentRoom() const { return kSegmentFrames - SegmentFrame; }

    // Takes the squares of `frames` composite samples, summed, at most
    // SegmentRoom() of them; true where they closed a segment.
    bool Process(double squares, uint32_t frames) {
        SegmentSum += squares;
        SegmentFrame += frames;
        if (SegmentFrame < kSegmentFrames) [[likely]]
            return false;
        CloseSegment();
        return true;
    }

    // The mean over the window (or what of it has passed), in dBr.
    float PowerDbr() const {
        if (Filled == 0 || WindowSum <= 0.0)
            return kFloorDbr;
        const double dbr = 10.0 * std::log10(WindowSum / Filled / kReferencePower);
        return dbr < kFloorDbr ? kFloorDbr : static_cast<float>(dbr);
    }

    // The energy (in segment means) of the newest `count` whole segments, count
    // at most kWindowSegments; segments before the start count as silence.
    double NewestSum(uint32_t count) const {
        if (count >= Filled)
            return WindowSum;
        // The oldest segments are the cheaper side to leave out.
        double left = WindowSum;
        for (uint32_t k = count; k < Filled; ++k)
            left -= Segments[(Next + kWindowSegments - 1 - k) % kWindowSegments];
        return left > 0.0 ? left : 0.0;
    }

  private:
    void CloseSegment() {
        LastSegment = SegmentSum / kSegmentFrames;
        SegmentSum = 0.0;
        SegmentFrame = 0;
        WindowSum += LastSegment - Segments[Next];
        Segments[Next] = LastSegment;
        Next = Next + 1 == kWindowSegments ? 0 : Next + 1;
        if (Filled < kWindowSegments)
            ++Filled;
        if (Next == 0) {
            double sum = 0.0;
            for (double s : Segments) sum += s;
            WindowSum = sum;
        }
    }
};

// The meter's state: zero at program start, carried across blocks, reset with
// the encoder.
extern TMpxPowerMeter MpxPowerMeter;

}  // namespace quorvel
