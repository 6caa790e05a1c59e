#pragma once
// The broadcast stages on the audio, between the chain's own stages and the
// composite: the protection filter, the MPX power limiter and peak control,
// each where switched on, over one group of working pairs in place.
//
// They run out of line, once per group: inlined, their seven combinations
// made the encoder's frame loop so large that the compiler kept the default
// chain's own values in memory instead of registers, and the default chain
// (with every broadcast stage off) ran half as fast again. Out of line they
// exist twice on x86, as the loop does: for any x86-64 processor, and for
// processors with AVX2, where the protection filter's four-lane vectors are
// one instruction each. Neither uses a fused step: both give the same bits.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "signal/MpxPowerLimiterStage.h"
#include "signal/MpxPowerMeter.h"
#include "signal/PeakControlStage.h"
#include "signal/ProtectionFilterStage.h"
#include "signal/StereoLanes.h"

namespace quorvel {

// The stages switched on for a block (null: off), and what they read.
struct TAudioStages {
    TProtectionFilter* Filter = nullptr;
    TMpxPowerLimiter* Limiter = nullptr;
    TPeakControl* PeakControl = nullptr;
    double ThresholdPower = 0.0;  // the limiter's threshold as a mean square
    const TMpxPowerMeter* Meter = nullptr;

    bool AnyOn() const { return Filter != nullptr || Limiter != nullptr || PeakControl != nullptr; }
};

// The most pairs a group holds.
inline constexpr uint32_t kAudioStagesSpan = 16;

namespace audio_stages_detail {

// The protection filter's and peak control's running values sit in locals
// for the group, so their recursions run in registers, and the two take a
// frame each before the next, so that the processor works on their chains
// from frame to frame side by side, where one stage after the other it would
// wait on each chain in turn. For that, peak control takes the pairs that the
// filter and the limiter gave out one group before (its queue, kQueued frames
// long): they are all at hand when the group starts, so the gains they want,
// which wait on nothing, are worked out for all of them at once, and each
// frame's step of peak control has no part in the same frame's filtering. The
// limiter, whose frames do not wait on each other, runs over the group's
// filtered pairs after that, four frames to an instruction.
template <class TQuad, bool kFilter, bool kLimiter, bool kPeakControl>
__attribute__((always_inline)) inline void Frames(const TAudioStages& stages, TLanes* pairs,
                                                  const double* levels, uint32_t count) {
    constexpr uint32_t kQueueMask = 2 * TPeakControl::kQueued - 1;
    static_assert(TPeakControl::kQueued == kAudioStagesSpan);
    TProtectionWork<TQuad> filter;
    if (kFilter)
        filter.Load(*stages.Filter, ProtectionFilterLanes());
    TPeakControl::TRunning run{};
    TLanes queued[kAudioStagesSpan];
    double wanted[kAudioStagesSpan];
    double minimum = 1.0;
    uint32_t head = 0;
    if (kPeakControl) {
        TPeakControl& control = *stages.PeakControl;
        run = control.Begin();
        head = control.QueueHead;
        for (uint32_t k = 0; k < kAudioStagesSpan; ++k)
            queued[k] = control.Queue[(head + k) & kQueueMask];
        TPeakControl::Wanted<kAudioStagesSpan>(queued, levels, run.Room, wanted);
        double least = wanted[0];
        for (uint32_t k = 1; k < count; ++k) least = std::min(least, wanted[k]);
        minimum = control.GroupMinimum(run, count, least);
    }
    TLanes fresh[kAudioStagesSpan];
    if (kFilter || kPeakControl) {
        for (uint32_t k = 0; k < count; ++k) {
            fresh[k] = kFilter ? filter.Process(pairs[k]) : pairs[k];
            if (kPeakControl)
                pairs[k] = stages.PeakControl->Step(run, queued[k], minimum);
        }
    } else {
        for (uint32_t k = 0; k < count; ++k) fresh[k] = pairs[k];
    }
    if (kFilter)
        filter.Store(*stages.Filter);
    if (kLimiter)
        stages.Limiter->Process(fresh, levels, count, stages.ThresholdPower, *stages.Meter);
    if (kPeakControl) {
        TPeakControl& control = *stages.PeakControl;
        for (uint32_t k = 0; k < count; ++k)
            control.Queue[(head + TPeakControl::kQueued + k) & kQueueMask] = fresh[k];
        control.End(run);
        control.QueueHead = (head + count) & kQueueMask;
    } else {
        for (uint32_t k = 0; k < count; ++k) pairs[k] = fresh[k];
    }
}

// pairs and levels hold kAudioStagesSpan entries each, the first `count` of
// them the group's (the rest any finite values).
template <class TQuad>
__attribute__((always_inline)) inline void Dispatch(const TAudioStages& stages, TLanes* pairs,
                                                    const double* levels, uint32_t count) {
    const int which = (stages.Filter != nullptr ? 1 : 0) | (stages.Limiter != nullptr ? 2 : 0) |
                      (stages.PeakControl != nullptr ? 4 : 0);
    switch (which) {
        case 1: return Frames<TQuad, true, false, false>(stages, pairs, levels, count);
        case 2: return Frames<TQuad, false, true, false>(stages, pairs, levels, count);
        case 3: return Frames<TQuad, true, true, false>(stages, pairs, levels, count);
        case 4: return Frames<TQuad, false, false, true>(stages, pairs, levels, count);
        case 5: return Frames<TQuad, true, false, true>(stages, pairs, levels, count);
        case 6: return Frames<TQuad, false, true, true>(stages, pairs, levels, count);
        case 7: return Frames<TQuad, true, true, true>(stages, pairs, levels, count);
        default: return;
    }
}

}  // namespace audio_stages_detail

__attribute__((noinline, flatten)) inline void RunAudioStages(const TAudioStages& stages, TLanes* pairs,
                                                     const double* levels, uint32_t count) {
    audio_stages_detail::Dispatch<TTwoLanes>(stages, pairs, levels, count);
}

#if defined(__x86_64__) || defined(__i386__)
// Call only where the processor has AVX2 (FusedArithmeticAvailable()).
__attribute__((noinline, flatten, target("avx2,fma"))) inline void RunAudioStagesAvx2(
    const TAudioStages& stages, TLanes* pairs, const double* levels, uint32_t count) {
    audio_stages_detail::Dispatch<TFourDoubles>(stages, pairs, levels, count);
}
#endif

}  // namespace quorvel
