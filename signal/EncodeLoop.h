#pragma once
// The frame loop of the block encoder, shared by EncodeBlock and by tests.
//
// It is a template over a frame hook, called with the frame number (1-based)
// before each frame is encoded. EncodeBlock passes a hook that does nothing and
// compiles away; tests pass one that changes TChainParams at chosen frames, so
// a change in the middle of a block can be checked deterministically on the
// very code the program runs.
//
// Every filter state, the carrier cursors and the previous input frame are
// held in locals (registers) for the whole block and written back at its end:
// nothing but the encoder touches them, and the pump never runs two blocks at
// once.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "signal/BlockEncoder.h"
#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"
#include "signal/CorrectionSchedule.h"
#include "signal/CutOffStage.h"
#include "signal/EncoderState.h"
#include "signal/PreEmphasisStage.h"
#include "signal/StereoLanes.h"

namespace quorvel {

namespace encoder_detail {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr double kSampleScale = 1.0 / 32768.0;  // a power of two: same as dividing
constexpr double kClipLevel = 0.7f;             // nearest single to 0.7
constexpr double kMonoFactor = 0.43;
constexpr float kOutputLimit = 1.0f;

// The input slot as the encoder sees it: frames past the recorded ones read as
// silence, never from memory.
struct TInputSlot {
    const int16_t* Samples;
    uint32_t Frames;

    TInputFrame At(uint32_t index) const {
        if (index >= Frames)
            return {};
        return {Samples[2 * index], Samples[2 * index + 1]};
    }
};

inline TLanes ToLanes(TInputFrame frame) {
    return TLanes{double(frame.Left), double(frame.Right)} * kSampleScale;
}

inline uint32_t Magnitude(int16_t sample) {
    const int32_t wide = sample;
    return static_cast<uint32_t>(wide < 0 ? -wide : wide);
}

// The clipper's two levels, made opaque once per block (see Opaque).
struct TClipper {
    TLanes High = Opaque(Lanes(kClipLevel));
    TLanes Low = Opaque(Lanes(-kClipLevel));

    TLanes Apply(TLanes v) const {
#if defined(__SSE2__)
        // minpd(a, b) is a < b ? a : b and maxpd(a, b) is a > b ? a : b: exactly
        // the two tests below, in one instruction each.
        const __m128d clipped =
            _mm_min_pd(reinterpret_cast<__m128d>(High), reinterpret_cast<__m128d>(v));
        return reinterpret_cast<TLanes>(_mm_max_pd(reinterpret_cast<__m128d>(Low), clipped));
#else
        v = v > High ? High : v;
        return v < Low ? Low : v;
#endif
    }
};

// The carrier cursors of TCarrierTables, held locally for one block as one
// index: the two cursors always stand at the same entry of their tables.
struct TCarrierReader {
    const float* Pilot;
    const float* Subcarrier;
    ptrdiff_t Index;
    ptrdiff_t End;

    static TCarrierReader Load(const TCarrierTables& t) {
        return {t.PilotTable, t.SubcarrierTable, t.PilotCursor - t.PilotTable,
                t.TableEnd - t.PilotTable};
    }

    void Store(TCarrierTables& t) const {
        t.PilotCursor = t.PilotTable + Index;
        t.SubcarrierCursor = t.SubcarrierTable + Index;
    }

    // The wrap test comes before the read, as in NextCarrierPair.
    TCarrierPair Next() {
        if (Index == End)
            Index = 0;
        const TCarrierPair pair{Pilot[Index], Subcarrier[Index]};
        ++Index;
        return pair;
    }
};

// The pre-emphasis of one frame: on or off and its coefficients, read once at
// the start of the frame.
struct TPreEmphasisStep {
    bool On;
    TLanes Pole, Gain;

    static TPreEmphasisStep Read() {
        if (!ChainParams.PreEmphasisOn.load(kRelaxed))
            return {false, Lanes(0.0), Lanes(0.0)};
        return {true, Lanes(ChainParams.PreEmphasisPole.load(kRelaxed)),
                Lanes(ChainParams.PreEmphasisGain.load(kRelaxed))};
    }
};

// The peaks of the frames encoded since the last restart within this block,
// kept in registers and folded into TMeterReadings at the end of the block.
// The final readings are the same as with folding frame by frame; the meters
// read them between blocks.
struct TPeaks {
    uint32_t InputLeft = 0, InputRight = 0;
    float Composite = 0.0f;

    void FoldInto(TMeterReadings& readings) const {
        if (InputLeft > readings.InputPeakLeft.load(kRelaxed)) {
            readings.InputPeakLeft.store(static_cast<uint16_t>(InputLeft), kRelaxed);
        }
        if (InputRight > readings.InputPeakRight.load(kRelaxed)) {
            readings.InputPeakRight.store(static_cast<uint16_t>(InputRight), kRelaxed);
        }
        if (Composite > readings.CompositePeak.load(kRelaxed)) {
            readings.CompositePeak.store(Composite, kRelaxed);
        }
    }
};

// What one frame carries from stage to stage of the frame loop: the working
// pair and the parameters read for the frame at its start.
struct TFrameInFlight {
    TLanes Pair;  // after the clipper; after the cut-off's numerator its numerator
    float Level38k;
    bool CutOffOn;
    bool Restarted;  // the readings were restarted before this frame
};

// The frame loop runs in three stages, each a fixed number of frames behind the
// one before:
//   1. restart, input peaks, read position, corrections, pre-emphasis, clipper;
//   2. the cut-off's numerator;
//   3. the cut-off's feedback, matrix, carriers, output peak, limit, output.
// Stages 1 and 3 each hold a recursive filter whose rounding chain bounds its
// speed; working on three frames at once lets the processor run both chains
// side by side instead of one after the other. Every parameter a frame uses is
// read in its first stage, so the result is the same as encoding each frame to
// its end before the next.
inline constexpr uint32_t kStageLag = 8;
inline constexpr uint32_t kFramesInFlight = 32;  // a power of two above 2 * kStageLag

}  // namespace encoder_detail

template <class FrameHook>
void EncodeFrames(const int16_t* input, float* output, uint8_t kind, uint32_t step,
                  uint32_t inputFrames, FrameHook&& hook) {
    using namespace encoder_detail;
    const uint32_t numSam = NumSam.load(kRelaxed);
    if (numSam == 0)
        return;

    const TInputSlot slot{input, inputFrames};
    TCorrectionSchedule schedule = TCorrectionSchedule::Make(numSam, kind, step, inputFrames);
    const TCutOffCoefficients cutOffCoefficients = TCutOffCoefficients::Load(ChainParams);
    TPreEmphasisLanes preEmphasis = TPreEmphasisLanes::Load(PreEmphasis);
    TCutOffHistory cutOffHistory;
    TCutOffNumerator cutOffNumerator = TCutOffNumerator::Load(CutOffFilter, cutOffHistory);
    TCutOffFeedback cutOffFeedback = TCutOffFeedback::Load(CutOffFilter, cutOffHistory);
    TCarrierReader carrier = TCarrierReader::Load(CarrierTables);
    const TClipper clipper;
    TPeaks peaks;
    TFrameInFlight inFlight[kFramesInFlight];

    uint32_t position = 0;      // the input frame the next output frame starts at
    bool endsOnInsert = false;  // the last frame's insert read the frame at `position`

    auto firstStage = [&](uint32_t n) __attribute__((always_inline)) {
        hook(n);
        bool restarted = false;
        if (MeterReadings.ResetRequest.load(kRelaxed)) [[unlikely]] {
            MeterReadings.ResetRequest.store(false, kRelaxed);
            ResetReadings();
            peaks = {};
            restarted = true;
        }

        const TInputFrame frame = slot.At(position);
        peaks.InputLeft = std::max(peaks.InputLeft, Magnitude(frame.Left));
        peaks.InputRight = std::max(peaks.InputRight, Magnitude(frame.Right));

        const TPreEmphasisStep emphasis = TPreEmphasisStep::Read();
        auto emphasize = [&](TLanes v) {
            return emphasis.On ? preEmphasis.Process(v, emphasis.Pole, emphasis.Gain) : v;
        };

        TLanes pair;
        if (!schedule.IsCorrection(n)) [[likely]] {
            pair = emphasize(ToLanes(frame));
            ++position;
        } else if (schedule.Kind == ckDrop) {
            // Two frames become one; the pre-emphasis runs on both. The last frame
            // of the block, or one with no next frame at hand, stays on its own.
            pair = emphasize(ToLanes(frame));
            if (n != numSam && position + 1 < inputFrames) {
                ++position;
                const TLanes second = emphasize(ToLanes(slot.At(position)));
                pair = RoundToSingle((pair + second) * 0.5);
            }
            ++position;
            schedule.Advance();
        } else {
            // An extra frame halfway between the previous frame and this one; this
            // frame is then read again by the next output frame.
            const TInputFrame before = position == 0 ? PreviousInputFrame : slot.At(position - 1);
            pair = emphasize(RoundToSingle((ToLanes(before) + ToLanes(frame)) * 0.5));
            endsOnInsert = n == numSam;
            schedule.Advance();
        }

        if (ChainParams.ClipperOn.load(kRelaxed))
            pair = clipper.Apply(pair);
        inFlight[n % kFramesInFlight] = {pair, ChainParams.Level38k.load(kRelaxed),
                                         ChainParams.CutOffOn.load(kRelaxed), restarted};
    };

    auto secondStage = [&](uint32_t n) __attribute__((always_inline)) {
        TFrameInFlight& f = inFlight[n % kFramesInFlight];
        if (f.CutOffOn)
            f.Pair = cutOffNumerator.Process(f.Pair, cutOffCoefficients);
    };

    auto thirdStage = [&](uint32_t n) __attribute__((always_inline)) {
        const TFrameInFlight& f = inFlight[n % kFramesInFlight];
        if (f.Restarted) [[unlikely]]
            peaks.Composite = 0.0f;
        const TLanes pair =
            f.CutOffOn ? cutOffFeedback.Process(f.Pair, cutOffCoefficients) : f.Pair;

        const double left = pair[0], right = pair[1];
        const double mono = (left + right) * kMonoFactor;
        const double difference = left - right;
        const TCarrierPair tones = carrier.Next();
        const double differenceSignal = (difference * tones.Subcarrier) * f.Level38k;
        float composite = static_cast<float>((mono + tones.Pilot) + differenceSignal);

        // fabs turns -0 into +0, which the peak never takes anyway (not greater).
        const float magnitude = std::fabs(composite);
        peaks.Composite = magnitude > peaks.Composite ? magnitude : peaks.Composite;
        if (composite > kOutputLimit)
            composite = kOutputLimit;
        if (composite < -kOutputLimit)
            composite = -kOutputLimit;
        output[2 * n - 2] = composite;
        output[2 * n - 1] = composite;
    };

    // Step t runs stage 1 of frame t, stage 2 of frame t - lag and stage 3 of
    // frame t - 2 lag, each where that frame exists.
    auto partialStep = [&](uint32_t t) __attribute__((always_inline)) {
        if (t <= numSam)
            firstStage(t);
        if (t > kStageLag && t - kStageLag <= numSam)
            secondStage(t - kStageLag);
        if (t > 2 * kStageLag)
            thirdStage(t - 2 * kStageLag);
    };
    uint32_t t = 1;
    for (; t <= 2 * kStageLag; ++t) partialStep(t);
    for (; t <= numSam; ++t) {
        firstStage(t);
        secondStage(t - kStageLag);
        thirdStage(t - 2 * kStageLag);
    }
    for (; t <= numSam + 2 * kStageLag; ++t) partialStep(t);

    peaks.FoldInto(MeterReadings);
    const uint32_t framesRead = position + (endsOnInsert ? 1 : 0);
    const uint32_t consumed = framesRead < inputFrames ? framesRead : inputFrames;
    if (consumed > 0)
        PreviousInputFrame = slot.At(consumed - 1);
    preEmphasis.Store(PreEmphasis);
    cutOffNumerator.Store(CutOffFilter);
    cutOffFeedback.Store(CutOffFilter);
    carrier.Store(CarrierTables);
}

}  // namespace quorvel
