#pragma once
// Peak control: keeps the audio's share of the composite within the room that
// the pilot and RDS leave below 100 %, so the output limit never has to cut
// the composite (which would clip the pilot and RDS with it and spray the
// clipped edges across the whole multiplex band).
//
// How: a look-ahead limiter with one gain for left and right alike, so the
// stereo image and the separation stay as they are.
//   1. Each incoming pair gets its envelope e = 0.43 |L + R| + level |L - R|,
//      the largest the audio part of the composite can be for that pair at
//      any phase of the 38 kHz subcarrier, and the gain it would need,
//      t = min(1, room / e).
//   2. The smallest t over the next kWindow frames (a running minimum), which
//      then may rise back towards 1 only slowly (the release). The minimum
//      is taken group by group (the encoder hands the stage up to 16 frames
//      at a time): every frame of a group gets the least t of all groups that
//      reach into the kWindow frames up to any of its frames. That covers each
//      frame's own window and a few frames beyond it, so the gain comes down
//      up to 15 frames (0.08 ms) sooner and stays down up to 30 longer, and
//      no frame's work waits on a minimum of its own. The release is
//      kept as the gain's depth below 1, which decays by a constant factor:
//      a product and a maximum from frame to frame, where the gain itself
//      would need four steps, each waiting on the one before.
//   3. Two running means of kSpan frames each smooth that: the gain moves
//      without edges, so what it adds to the spectrum stays within a few
//      hundred hertz of the programme and out of the pilot's and RDS's bands.
//      Each mean only averages values that are already at or below every t
//      they cover, so the smoothed gain is never above t for its frame
//      (but for the rounding of 1 - (1 - t), far below one step of the means).
//   4. The pair is delayed by kDelay frames (5.3 ms), the time the minimum looks ahead,
//      and multiplied by the gain.
// The composite stage then limits the audio part to the exact room its
// frame's pilot and RDS leave, a safety that rounding alone could call on.
//
// Everything sits in fixed arrays: no allocation, no lock, no system call.
// The means are sums of integers (the gains in steps of 2^-30, rounded down),
// so they never drift and every processor gets the same bits.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "signal/StereoLanes.h"

namespace quorvel {

struct TPeakControl {
    // A power of two, so the means' scale is exact and the rings wrap by a mask.
    static constexpr uint32_t kSpan = 512;             // 2.7 ms at 192 kHz, each mean
    static constexpr uint32_t kWindow = 2 * kSpan - 1;  // frames the two means reach over
    static constexpr uint32_t kDelay = kWindow - 1;     // 5.3 ms of look-ahead
    static constexpr uint32_t kRing = 1024;             // a power of two above kWindow
    static constexpr uint32_t kMask = kRing - 1;
    static constexpr double kGainSteps = 1073741824.0;  // 2^30
    // Two means of kSpan released gains in steps: scaled back by 2^-48, exactly.
    static constexpr double kMeanScale = 1.0 / (double(kSpan) * kSpan * kGainSteps);
    // The release: back towards unity gain with a time constant of 100 ms.
    static constexpr double kReleaseSeconds = 0.1;
    static constexpr double kSampleRate = 192000.0;
    // The pilot's peak (0.08, the table's amplitude) with its single rounding.
    static constexpr double kPilotPeak = 0.0800001;
    // RDS peaks are followed with a slow fall (a tenth of full scale per
    // second), so the room below them is known before a symbol comes.
    static constexpr double kRdsFallPerFrame = 0.1 / kSampleRate;

    // The members lie without padding between them up to Started: a copy of
    // the state is the same bytes (the tests compare states byte by byte).
    std::array<TLanes, kRing> Delayed{};  // the incoming pairs, kDelay frames long
    // The pairs a group leaves for the next (see AudioStages.h): kQueued
    // frames between the stages before and this one.
    static constexpr uint32_t kQueued = 16;
    std::array<TLanes, 2 * kQueued> Queue{};
    // The running minimum (see GroupMinimum): the groups that may still
    // count, each with its least wanted gain and its last frame, the gains
    // rising from the oldest to the newest. A group holds at least a frame,
    // so no more than kWindow + 2 kQueued of them can count at once.
    static constexpr uint32_t kGroups = 2048;  // a power of two above that
    std::array<double, kGroups> GroupWanted{};
    std::array<uint32_t, kGroups> GroupLast{};
    // The released gains in steps and the means' sums are whole numbers below
    // 2^49, held in doubles: exact there, as in integers, and with no
    // conversion between them and the gains.
    std::array<double, kRing> Released{};    // released gains, in steps
    std::array<double, kRing> FirstMeans{};  // the first mean's sums
    double FirstSum = kSpan * kGainSteps;
    double SecondSum = double(kSpan) * kSpan * kGainSteps;
    double ReleaseDepth = 0.0;  // 1 - the released gain
    double ReleaseKeep = 0.0;   // the depth's share kept per frame, set at the start
    double RdsPeak = 0.0;
    uint32_t Frame = 0;  // frames taken in, modulo 2^32 (only differences count)
    uint32_t QueueHead = 0;  // the oldest queued pair, modulo 2 kQueued
    uint32_t GroupsFront = 0, GroupsBack = 0;  // modulo 2^32, the ring's place modulo kGroups
    bool Started = false;

    // The room the audio has below 100 % with the pilot and RDS at their peaks.
    double Room() const { return 1.0 - kPilotPeak - RdsPeak; }

    // Notes the RDS samples of `count` frames just multiplexed (null: none
    // sent). Only the peak at the end of a group counts (the next group's
    // room is worked out from it), so it is taken over the group at once: the
    // group's largest sample, or the peak before it fallen by the group's
    // frames. Within the group the fall is left out, which keeps the room on
    // the safe side by at most 16 frames' fall (8 millionths of full scale),
    // and takes the frame-by-frame chain of the fall out of the composite.
    void NoteRds(const float* rds, uint32_t count) {
        float largest = 0.0f;
        if (rds != nullptr)
            for (uint32_t k = 0; k < count; ++k) largest = std::max(largest, std::fabs(rds[k]));
        RdsPeak = std::max(double(largest), RdsPeak - count * kRdsFallPerFrame);
    }

    // The running values, held in locals (registers) by the caller while it
    // steps frame by frame: the arrays' stores cannot touch them there, so the
    // compiler need not reload each one after every store, which would put a
    // trip through memory into the release's chain from frame to frame. Room
    // and Keep stay as they are over a group (the RDS peak is noted after it).
    struct TRunning {
        double ReleaseDepth;
        double FirstSum, SecondSum;
        uint32_t Frame;
        double Room, Keep;
    };
    TRunning Begin() {
        if (!Started) [[unlikely]]
            Start();
        return {ReleaseDepth, FirstSum, SecondSum, Frame, Room(), ReleaseKeep};
    }
    void End(const TRunning& run) {
        ReleaseDepth = run.ReleaseDepth;
        FirstSum = run.FirstSum;
        SecondSum = run.SecondSum;
        Frame = run.Frame;
    }


    // The gains a group's pairs want (step 1), into wanted[0 .. count). No
    // frame waits on another here, so the divisions run several at once; the
    // whole span is worked out (pairs past `count` as given, their gains
    // unused), which keeps the loop's length fixed for the compiler to
    // vectorise. Where the envelope is within the room the quotient is
    // room / room, exactly 1.
    template <uint32_t kSpan>
    static void Wanted(const TLanes* pairs, const double* levels, double room, double* wanted) {
        for (uint32_t k = 0; k < kSpan; ++k) {
            const double left = pairs[k][0], right = pairs[k][1];
            const double envelope =
                0.43 * std::fabs(left + right) + levels[k] * std::fabs(left - right);
            wanted[k] = room / std::max(envelope, room);
        }
    }

    // The least gain wanted over the windows of a group of `count` frames
    // from frame run.Frame on, `least` the least any of them wants (step 2):
    // the least of the groups that reach into the kDelay frames before the
    // group's first frame or come later. A queue of groups whose gains rise
    // from the oldest to the newest, as the running minimum by a monotone
    // queue: a group that wants less than the newest ones takes their place,
    // and the oldest leave once they end before the window.
    double GroupMinimum(const TRunning& run, uint32_t count, double least) {
        constexpr uint32_t kMaskGroups = kGroups - 1;
        while (GroupsBack != GroupsFront && GroupWanted[(GroupsBack - 1) & kMaskGroups] >= least)
            --GroupsBack;
        GroupWanted[GroupsBack & kMaskGroups] = least;
        GroupLast[GroupsBack & kMaskGroups] = run.Frame + count - 1;
        ++GroupsBack;
        const uint32_t windowStart = run.Frame - kDelay;
        while (int32_t(GroupLast[GroupsFront & kMaskGroups] - windowStart) < 0) ++GroupsFront;
        return GroupWanted[GroupsFront & kMaskGroups];
    }

    // One pair in with the least gain its window wants (steps 2 to 4), the
    // pair kDelay frames before it out, scaled by its gain.
    TLanes Step(TRunning& run, TLanes pair, double minimum) {
        run.ReleaseDepth = std::max(1.0 - minimum, run.ReleaseDepth * run.Keep);
        const double steps = std::floor((1.0 - run.ReleaseDepth) * kGainSteps);

        const uint32_t slot = run.Frame & kMask;
        const uint32_t spanAgo = (run.Frame - kSpan) & kMask;
        run.FirstSum += steps - Released[spanAgo];
        Released[slot] = steps;
        run.SecondSum += run.FirstSum - FirstMeans[spanAgo];
        FirstMeans[slot] = run.FirstSum;
        const double gain = run.SecondSum * kMeanScale;

        Delayed[slot] = pair;
        const TLanes leaving = Delayed[(run.Frame - kDelay) & kMask];
        ++run.Frame;
        return leaving * gain;
    }

  private:
    // Before the first frame: every past gain at unity, every past pair silent.
    void Start() {
        Started = true;
        ReleaseKeep = std::exp(-1.0 / (kReleaseSeconds * kSampleRate));
        Released.fill(kGainSteps);
        FirstMeans.fill(kSpan * kGainSteps);
    }
};

// The stage's state: zero at program start, carried across blocks and streams.
extern TPeakControl PeakControl;

}  // namespace quorvel
