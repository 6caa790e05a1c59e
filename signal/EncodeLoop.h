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
//
// The loop is a template over its vector steps (TX86FrameOps, or
// TPortableFrameOps for any processor) and its arithmetic (TPlainArithmetic or
// a fused multiply-add). On x86 it exists twice, once for any x86-64 processor
// and once for processors with AVX2 and fused multiply-add, chosen at every
// call by what the processor has; on 64-bit ARM it runs with the portable steps
// and NEON's fused multiply-add. All of them give the same bits (see
// TFusedArithmetic).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "signal/AudioStages.h"
#include "signal/BlockEncoder.h"
#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"
#include "signal/CorrectionSchedule.h"
#include "signal/CutOffStage.h"
#include "signal/EncoderState.h"
#include "signal/MpxPowerLimiterStage.h"
#include "signal/MpxPowerMeter.h"
#include "signal/PeakControlStage.h"
#include "signal/ProtectionFilterStage.h"
#include "signal/PreEmphasisStage.h"
#include "signal/PortableFrameOps.h"
#include "signal/RdsStage.h"
#include "signal/StereoLanes.h"
#include "signal/X86FrameOps.h"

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

    // The same frame as a vector of the loop's steps (one 32-bit load).
    template <class Ops>
    typename Ops::TRawFrame Raw(uint32_t index) const {
        int32_t both = 0;
        if (index < Frames)
            std::memcpy(&both, Samples + 2 * index, sizeof both);
        return Ops::FromBits(both);
    }
};

template <class Ops>
typename Ops::TRawFrame Raw(TInputFrame frame) {
    int32_t both;
    std::memcpy(&both, &frame, sizeof both);
    return Ops::FromBits(both);
}

// x / 32768 for both samples: the widening is exact and so is the power of two.
template <class Ops>
TLanes ToLanes(typename Ops::TRawFrame raw) {
    return Ops::Widen(raw) * kSampleScale;
}

template <class Ops>
TLanes ToLanes(TInputFrame frame) {
    return ToLanes<Ops>(Raw<Ops>(frame));
}

// The clipper's two levels, made opaque once per block (see Opaque).
template <class Ops>
struct TClipper {
    TLanes High = Opaque(Lanes(kClipLevel));
    TLanes Low = Opaque(Lanes(-kClipLevel));

    TLanes Apply(TLanes v) const { return Ops::Clip(v, High, Low); }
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
        return {true, Widened(ChainParams.PreEmphasisPole.load(kRelaxed)),
                Widened(ChainParams.PreEmphasisGain.load(kRelaxed))};
    }

    // A single in both lanes, widened: a broadcast and one conversion.
    static TLanes Widened(float v) { return __builtin_convertvector(TSingleLanes{v, v}, TLanes); }
};

// The peaks of the frames encoded since the last restart within this block,
// kept in registers and folded into TMeterReadings at the end of the block.
// The final readings are the same as with folding frame by frame; the meters
// read them between blocks.
// The input peaks are kept as the highest and the lowest sample of each
// channel, one instruction each per frame; the magnitude max(high, -low) is
// formed in 32 bits at the end, so -32768 counts as 32768.
template <class Ops>
struct TPeaks {
    typename Ops::TRawFrame High = Ops::Silence(), Low = Ops::Silence();  // 0 left, 1 right
    float Composite = 0.0f;

    void Note(typename Ops::TRawFrame raw) {
        High = Ops::Higher(High, raw);
        Low = Ops::Lower(Low, raw);
    }

    void FoldInto(TMeterReadings& readings) const {
        const uint32_t inputLeft = Magnitude(0), inputRight = Magnitude(1);
        if (inputLeft > readings.InputPeakLeft.load(kRelaxed)) {
            readings.InputPeakLeft.store(static_cast<uint16_t>(inputLeft), kRelaxed);
        }
        if (inputRight > readings.InputPeakRight.load(kRelaxed)) {
            readings.InputPeakRight.store(static_cast<uint16_t>(inputRight), kRelaxed);
        }
        if (Composite > readings.CompositePeak.load(kRelaxed)) {
            readings.CompositePeak.store(Composite, kRelaxed);
        }
    }

    uint32_t Magnitude(int lane) const {
        return static_cast<uint32_t>(
            std::max<int32_t>(Ops::Lane(High, lane), -int32_t{Ops::Lane(Low, lane)}));
    }
};

// What one frame carries from stage to stage of the frame loop: the working
// pair and whether the cut-off was on when the frame began. Its Level38k waits
// in a separate ring (TCompositeStage), where four frames load at once.
struct TFrameInFlight {
    TLanes Pair;  // after the clipper; after the cut-off's numerator its numerator,
                  // or taps 0 .. 8 of its sum where PartialSum says so
    bool CutOffOn;
    bool PartialSum;
};

// The frame loop runs in three stages, each a fixed number of frames behind the
// one before, and a fourth over groups of frames:
//   1. restart, input peaks, read position, corrections, pre-emphasis, clipper;
//   2. the cut-off's numerator;
//   3. the cut-off's feedback; the working pair waits in the output buffer;
//   4. every kCompositeSpan frames: the protection filter and peak control
//      where switched on, then matrix, carriers, RDS, output peak, limit, output.
// Stages 1 and 3 each hold a recursive filter whose rounding chain bounds its
// speed; working on three frames at once lets the processor run both chains
// side by side instead of one after the other. Stage 4 has no recursion, so it
// runs across four frames at a time. Every parameter a frame uses is read in
// its first stage, so the result is the same as encoding each frame to its end
// before the next. In the bulk of the block the loop is unrolled by
// kCompositeSpan steps; stage 2 then runs for the span's frames at once, two
// frames per four-lane operation.
inline constexpr uint32_t kStageLag = 16;
inline constexpr uint32_t kFramesInFlight = 64;  // a power of two above 2 * kStageLag
inline constexpr uint32_t kCompositeSpan = 16;
// A group runs at the latest when stage 1 has gone 2 * kStageLag +
// kCompositeSpan - 1 frames past its first frame: the group's records and
// levels must still be in the ring then.
static_assert(kFramesInFlight % kCompositeSpan == 0 && kCompositeSpan % 4 == 0);
static_assert(kCompositeSpan + 2 * kStageLag <= kFramesInFlight);
static_assert(kCompositeSpan == kAudioStagesSpan);

// The composite of a group of frames. Stage 3 leaves each frame's working pair
// (left, right) as two singles in the frame's place in the output buffer; this
// stage reads them back and overwrites them with the composite, twice.
template <class Ops, class Arithmetic>
struct TCompositeStage {
    float* Output;
    TCarrierReader& Carrier;
    const float* Rds;  // frame n's RDS sample at n - 1; null while RDS adds nothing
    float Levels[kFramesInFlight];  // frame n's Level38k at (n - 1) % kFramesInFlight
    // The output peak since the latest restart, four frames wide; folded to one
    // value at the end of the block.
    TFourSingles Peak = {0.0f, 0.0f, 0.0f, 0.0f};
    // The frame whose first stage restarted the readings most recently (0: none
    // in this block). Frames before it no longer count for the output peak.
    uint32_t CountFrom = 0;
    // The protection filter, the MPX power limiter and peak control, where
    // switched on for this block.
    TAudioStages Stages;
    TPeakControl* PeakControl = nullptr;  // Stages.PeakControl, for the composite
    // The multiplex power meter, always (it reads the output, never changes it).
    TMpxPowerMeter* Meter = nullptr;
    bool MeterClosed = false;  // the meter closed a segment in this block

    TCompositeStage(float* output, TCarrierReader& carrier, const float* rds)
        : Output(output), Carrier(carrier), Rds(rds) {}

    float PeakValue() const {
        return std::max(std::max(Peak[0], Peak[1]), std::max(Peak[2], Peak[3]));
    }

    // Frames first .. last (1-based), all past stage 3, none past the frame
    // kFramesInFlight before the newest that stage 1 has begun.
    void Run(uint32_t first, uint32_t last) {
        bool counted = true;
        if (CountFrom >= first) {
            Peak = TFourSingles{0.0f, 0.0f, 0.0f, 0.0f};
            counted = CountFrom == first;  // else a restart within or after the group
        }
        if (Stages.AnyOn())
            AudioStages(first, last);
        if (PeakControl != nullptr) {
            ControlledComposite(first, last, counted);
            Measure(first, last);
            return;
        }
        if (Carrier.Index == Carrier.End)
            Carrier.Index = 0;
        uint32_t n = first;
        if (counted && Carrier.Index + (last - first + 1) <= Carrier.End) [[likely]] {
            for (; n + 3 <= last; n += 4) FourFrames(n);
        }
        for (; n <= last; ++n) OneFrame(n, n >= CountFrom);
        Measure(first, last);
    }

    // The multiplex power meter over the composite as it leaves (the frame's
    // left slot holds it): the squares summed in locals, four running sums so
    // that they do not wait on each other, and handed over once per group or
    // segment's end.
    void Measure(uint32_t first, uint32_t last) {
        if (Meter == nullptr)
            return;
        for (uint32_t n = first; n <= last;) {
            const uint32_t count = std::min(last - n + 1, Meter->SegmentRoom());
            const float* out = Output + 2 * (n - 1);
            double sums[4] = {0.0, 0.0, 0.0, 0.0};
            uint32_t k = 0;
            for (; k + 4 <= count; k += 4)
                for (uint32_t j = 0; j < 4; ++j) {
                    const double v = out[2 * (k + j)];
                    sums[j] += v * v;
                }
            for (; k < count; ++k) {
                const double v = out[2 * k];
                sums[0] += v * v;
            }
            MeterClosed |= Meter->Process((sums[0] + sums[1]) + (sums[2] + sums[3]), count);
            n += count;
        }
    }

    void FourFrames(uint32_t n) {
        float* out = Output + 2 * (n - 1);
        const TFourSingles pairs01 = Ops::LoadPairs(out), pairs23 = Ops::LoadPairs(out + 4);
        TFourSingles pilot4, subcarrier4, level4;
        std::memcpy(&pilot4, Carrier.Pilot + Carrier.Index, sizeof pilot4);
        std::memcpy(&subcarrier4, Carrier.Subcarrier + Carrier.Index, sizeof subcarrier4);
        std::memcpy(&level4, Levels + (n - 1) % kFramesInFlight, sizeof level4);
        Carrier.Index += 4;

        const TFourDoubles left = __builtin_convertvector(
            __builtin_shufflevector(pairs01, pairs23, 0, 2, 4, 6), TFourDoubles);
        const TFourDoubles right = __builtin_convertvector(
            __builtin_shufflevector(pairs01, pairs23, 1, 3, 5, 7), TFourDoubles);
        const TFourDoubles mono = (left + right) * kMonoFactor;
        const TFourDoubles difference = left - right;
        const TFourDoubles differenceSignal =
            (difference * __builtin_convertvector(subcarrier4, TFourDoubles)) *
            __builtin_convertvector(level4, TFourDoubles);
        TFourDoubles sum = (mono + __builtin_convertvector(pilot4, TFourDoubles)) + differenceSignal;
        if (Rds != nullptr) {
            TFourSingles rds4;
            std::memcpy(&rds4, Rds + (n - 1), sizeof rds4);
            sum = sum + __builtin_convertvector(rds4, TFourDoubles);
        }
        const TFourSingles composite = __builtin_convertvector(sum, TFourSingles);

        Peak = Ops::Higher(Ops::Magnitude(composite), Peak);
        Ops::StoreFramesTwice(out, Ops::Limit(composite, kOutputLimit));
    }

    void OneFrame(uint32_t n, bool counted) {
        float* out = Output + 2 * (n - 1);
        const double left = out[0], right = out[1];
        const double mono = (left + right) * kMonoFactor;
        const double difference = left - right;
        const TCarrierPair tones = Carrier.Next();
        const double differenceSignal =
            (difference * tones.Subcarrier) * Levels[(n - 1) % kFramesInFlight];
        double sum = (mono + tones.Pilot) + differenceSignal;
        if (Rds != nullptr)
            sum = sum + Rds[n - 1];
        float composite = static_cast<float>(sum);

        if (counted) {
            // fabs turns -0 into +0, which the peak never takes anyway (not greater).
            const float magnitude = std::fabs(composite);
            Peak[0] = magnitude > Peak[0] ? magnitude : Peak[0];
        }
        if (composite > kOutputLimit)
            composite = kOutputLimit;
        if (composite < -kOutputLimit)
            composite = -kOutputLimit;
        out[0] = composite;
        out[1] = composite;
    }

    // The protection filter, the MPX power limiter and peak control over the
    // group's working pairs, in place (see AudioStages.h). The pairs go
    // through a local array, as a store into the output buffer may alias
    // anything and would make the compiler reload every field of the stages
    // after each frame.
    void AudioStages(uint32_t first, uint32_t last) {
        const uint32_t count = last - first + 1;  // a group: at most kCompositeSpan
        TLanes pairs[kAudioStagesSpan];
        double levels[kAudioStagesSpan];
        for (uint32_t k = 0; k < count; ++k) {
            const float* out = Output + 2 * (first + k - 1);
            pairs[k] = TLanes{out[0], out[1]};
            levels[k] = Levels[(first + k - 1) % kFramesInFlight];
        }
        for (uint32_t k = count; k < kAudioStagesSpan; ++k) levels[k] = 0.0;  // read, unused
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (std::is_same_v<Arithmetic, TFusedArithmetic>)
            RunAudioStagesAvx2(Stages, pairs, levels, count);
        else
            RunAudioStages(Stages, pairs, levels, count);
#else
        RunAudioStages(Stages, pairs, levels, count);
#endif
        for (uint32_t k = 0; k < count; ++k) Ops::StorePair(Output + 2 * (first + k - 1), pairs[k]);
    }

    // The composite with peak control: the audio part is held within the
    // room its frame's pilot and RDS leave, so the output limit after it has
    // nothing left to cut. The peak control's limiter keeps the audio there
    // already; this holds it against rounding and a level changed within the
    // look-ahead.
    void ControlledComposite(uint32_t first, uint32_t last, bool counted) {
        if (Carrier.Index == Carrier.End)
            Carrier.Index = 0;
        uint32_t n = first;
        if (counted && Carrier.Index + (last - first + 1) <= Carrier.End) [[likely]] {
            for (; n + 3 <= last; n += 4) ControlledFourFrames(n);
        }
        for (; n <= last; ++n) ControlledFrame(n, n >= CountFrom);
        PeakControl->NoteRds(Rds != nullptr ? Rds + (first - 1) : nullptr, last - first + 1);
    }

    void ControlledFourFrames(uint32_t n) {
        float* out = Output + 2 * (n - 1);
        const TFourSingles pairs01 = Ops::LoadPairs(out), pairs23 = Ops::LoadPairs(out + 4);
        TFourSingles pilot4, subcarrier4, level4, rds4 = {0.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(&pilot4, Carrier.Pilot + Carrier.Index, sizeof pilot4);
        std::memcpy(&subcarrier4, Carrier.Subcarrier + Carrier.Index, sizeof subcarrier4);
        std::memcpy(&level4, Levels + (n - 1) % kFramesInFlight, sizeof level4);
        if (Rds != nullptr)
            std::memcpy(&rds4, Rds + (n - 1), sizeof rds4);
        Carrier.Index += 4;

        const TFourDoubles left = __builtin_convertvector(
            __builtin_shufflevector(pairs01, pairs23, 0, 2, 4, 6), TFourDoubles);
        const TFourDoubles right = __builtin_convertvector(
            __builtin_shufflevector(pairs01, pairs23, 1, 3, 5, 7), TFourDoubles);
        const TFourDoubles rds = __builtin_convertvector(rds4, TFourDoubles);
        TFourDoubles audio = (left + right) * kMonoFactor +
                             ((left - right) * __builtin_convertvector(subcarrier4, TFourDoubles)) *
                                 __builtin_convertvector(level4, TFourDoubles);
        const TFourDoubles carriers = __builtin_convertvector(pilot4, TFourDoubles) + rds;
        const TFourDoubles high = 1.0 - carriers, low = -1.0 - carriers;
        audio = audio > high ? high : audio;
        audio = audio < low ? low : audio;
        const TFourSingles composite = __builtin_convertvector(audio + carriers, TFourSingles);

        Peak = Ops::Higher(Ops::Magnitude(composite), Peak);
        Ops::StoreFramesTwice(out, Ops::Limit(composite, kOutputLimit));
    }

    void ControlledFrame(uint32_t n, bool counted) {
        float* out = Output + 2 * (n - 1);
        const double left = out[0], right = out[1];
        const TCarrierPair tones = Carrier.Next();
        const double rds = Rds != nullptr ? double(Rds[n - 1]) : 0.0;
        double audio = (left + right) * kMonoFactor +
                       ((left - right) * tones.Subcarrier) * Levels[(n - 1) % kFramesInFlight];
        const double carriers = tones.Pilot + rds;
        audio = std::clamp(audio, -1.0 - carriers, 1.0 - carriers);
        float composite = static_cast<float>(audio + carriers);

        if (counted) {
            const float magnitude = std::fabs(composite);
            Peak[0] = magnitude > Peak[0] ? magnitude : Peak[0];
        }
        composite = std::clamp(composite, -kOutputLimit, kOutputLimit);
        out[0] = composite;
        out[1] = composite;
    }
};

}  // namespace encoder_detail

// The frame loop with one set of vector steps and one kind of arithmetic; see
// EncodeFrames.
template <class Ops, class Arithmetic, class FrameHook>
void EncodeFramesWith(const int16_t* input, float* output, uint8_t kind, uint32_t step,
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
    // The RDS subcarrier of the whole block, read at the carriers' own entries.
    const float* rds = RdsBlock(numSam, carrier.Index == carrier.End ? 0 : carrier.Index);
    TCompositeStage<Ops, Arithmetic> composite{output, carrier, rds};
    if (ChainParams.ProtectionFilterOn.load(kRelaxed))
        composite.Stages.Filter = &ProtectionFilter;
    if (ChainParams.PeakControlOn.load(kRelaxed))
        composite.Stages.PeakControl = composite.PeakControl = &PeakControl;
    composite.Meter = &MpxPowerMeter;
    composite.Stages.Meter = &MpxPowerMeter;
    if (ChainParams.MpxPowerLimitOn.load(kRelaxed)) {
        composite.Stages.Limiter = &MpxPowerLimiter;
        composite.Stages.ThresholdPower =
            TMpxPowerLimiter::ThresholdPower(ChainParams.MpxPowerThresholdDbr.load(kRelaxed));
    }
    const TClipper<Ops> clipper;
    TPeaks<Ops> peaks;
    TFrameInFlight inFlight[kFramesInFlight];

    uint32_t position = 0;      // the input frame the next output frame starts at
    bool endsOnInsert = false;  // the last frame's insert read the frame at `position`

    // Frame n's record in the ring is inFlight[(n - 1) % kFramesInFlight]; each
    // stage takes it as `record`, so that the unrolled loop below can address
    // kCompositeSpan consecutive records from one base.
    auto firstStage = [&](uint32_t n, TFrameInFlight & record, float& level)
        __attribute__((always_inline)) {
        hook(n);
        if (MeterReadings.ResetRequest.load(kRelaxed)) [[unlikely]] {
            MeterReadings.ResetRequest.store(false, kRelaxed);
            ResetReadings();
            peaks = {};
            composite.CountFrom = n;
        }

        const typename Ops::TRawFrame frame = slot.Raw<Ops>(position);
        peaks.Note(frame);

        const TPreEmphasisStep emphasis = TPreEmphasisStep::Read();
        auto emphasize = [&](TLanes v) {
            return emphasis.On ? preEmphasis.Process<Arithmetic>(v, emphasis.Pole, emphasis.Gain)
                               : v;
        };

        TLanes pair;
        if (!schedule.IsCorrection(n)) [[likely]] {
            pair = emphasize(ToLanes<Ops>(frame));
            ++position;
        } else if (schedule.Kind == ckDrop) {
            // Two frames become one; the pre-emphasis runs on both. The last frame
            // of the block, or one with no next frame at hand, stays on its own.
            pair = emphasize(ToLanes<Ops>(frame));
            if (n != numSam && position + 1 < inputFrames) {
                ++position;
                const TLanes second = emphasize(ToLanes<Ops>(slot.At(position)));
                pair = RoundToSingle((pair + second) * 0.5);
            }
            ++position;
            schedule.Advance();
        } else {
            // An extra frame halfway between the previous frame and this one; this
            // frame is then read again by the next output frame.
            const TInputFrame before = position == 0 ? PreviousInputFrame : slot.At(position - 1);
            pair = emphasize(RoundToSingle(
                (ToLanes<Ops>(before) + ToLanes<Ops>(slot.Raw<Ops>(position))) * 0.5));
            endsOnInsert = n == numSam;
            schedule.Advance();
        }

        if (ChainParams.ClipperOn.load(kRelaxed))
            pair = clipper.Apply(pair);
        const bool cutOffOn = ChainParams.CutOffOn.load(kRelaxed);
        record = {pair, cutOffOn, false};
        level = ChainParams.Level38k.load(kRelaxed);
    };

    // roomMade (a constant wherever the stage is inlined): the caller has made
    // room in the cut-off's histories for this frame.
    auto secondStage = [&](TFrameInFlight & f, bool roomMade) __attribute__((always_inline)) {
        if (f.CutOffOn) {
            f.Pair = roomMade ? cutOffNumerator.Process<false>(f.Pair, cutOffCoefficients)
                              : cutOffNumerator.Process(f.Pair, cutOffCoefficients);
        }
    };

    // The working pair is single precision by now; it waits for the composite
    // stage in the frame's own place in the output buffer.
    auto thirdStage = [&](uint32_t n, const TFrameInFlight& f, bool roomMade)
        __attribute__((always_inline)) {
        TLanes pair = f.Pair;
        if (f.CutOffOn) {
            const TCutOffCoefficients& c = cutOffCoefficients;
            if (f.PartialSum)
                pair = roomMade ? cutOffFeedback.ProcessPartial<Arithmetic, false>(f.Pair, c)
                                : cutOffFeedback.ProcessPartial<Arithmetic>(f.Pair, c);
            else
                pair = roomMade ? cutOffFeedback.Process<Arithmetic, false>(f.Pair, c)
                                : cutOffFeedback.Process<Arithmetic>(f.Pair, c);
            // Frame n + 1 has passed stage 2 (its record follows this one).
            TFrameInFlight& next = inFlight[n % kFramesInFlight];
            if (Arithmetic::kEarlyFeedbackSums && n < numSam && next.CutOffOn) {
                next.Pair = cutOffFeedback.NextFramePartial<Arithmetic>(next.Pair, c);
                next.PartialSum = true;
            }
        }
        Ops::StorePair(output + 2 * (n - 1), pair);
    };

    auto record = [&](uint32_t n) -> TFrameInFlight& {
        return inFlight[(n - 1) % kFramesInFlight];
    };
    auto level = [&](uint32_t n) -> float& { return composite.Levels[(n - 1) % kFramesInFlight]; };

    // Step t runs stage 1 of frame t, stage 2 of frame t - lag and stage 3 of
    // frame t - 2 lag, each where that frame exists, and the composite of each
    // group whose last frame has just passed stage 3.
    auto anyStep = [&](uint32_t t) __attribute__((always_inline)) {
        if (t <= numSam)
            firstStage(t, record(t), level(t));
        if (t > kStageLag && t - kStageLag <= numSam)
            secondStage(record(t - kStageLag), false);
        if (t > 2 * kStageLag && t - 2 * kStageLag <= numSam) {
            const uint32_t n = t - 2 * kStageLag;
            thirdStage(n, record(n), false);
            if (n % kCompositeSpan == 0)
                composite.Run(n - kCompositeSpan + 1, n);
        }
    };
    uint32_t t = 1;
    for (; t <= 2 * kStageLag; ++t) anyStep(t);
    // The bulk: kCompositeSpan steps at a time, all three stages present. Each
    // stage's frames fill one aligned run of records, and the group that ends
    // with the last stage 3 is whole.
    static_assert(kStageLag == kCompositeSpan && kFramesInFlight % kCompositeSpan == 0);
    for (; t + kCompositeSpan - 1 <= numSam; t += kCompositeSpan) {
        TFrameInFlight* first = &record(t);
        TFrameInFlight* second = &record(t - kStageLag);
        TFrameInFlight* third = &record(t - 2 * kStageLag);
        float* levels = &level(t);
        cutOffNumerator.MakeRoom(kCompositeSpan);
        cutOffFeedback.MakeRoom(kCompositeSpan);
        // Stage 2 touches only its own frames and the numerator's history, so
        // it runs for all of them first: together when the cut-off is on for all.
        bool cutOffOnForAll = true;
        for (uint32_t j = 0; j < kCompositeSpan; ++j) cutOffOnForAll &= second[j].CutOffOn;
        if (cutOffOnForAll) [[likely]] {
            TLanes* values[kCompositeSpan];
            for (uint32_t j = 0; j < kCompositeSpan; ++j) values[j] = &second[j].Pair;
            cutOffNumerator.ProcessFrames<kCompositeSpan>(values, cutOffCoefficients);
        } else {
            for (uint32_t j = 0; j < kCompositeSpan; ++j) secondStage(second[j], true);
        }
#pragma GCC unroll 16
        for (uint32_t j = 0; j < kCompositeSpan; ++j) {
            firstStage(t + j, first[j], levels[j]);
            thirdStage(t + j - 2 * kStageLag, third[j], true);
        }
        composite.Run(t - 2 * kStageLag, t - 2 * kStageLag + kCompositeSpan - 1);
    }
    for (; t <= numSam + 2 * kStageLag; ++t) anyStep(t);
    const uint32_t groupedFrames = numSam - numSam % kCompositeSpan;
    if (groupedFrames < numSam)
        composite.Run(groupedFrames + 1, numSam);

    peaks.Composite = composite.PeakValue();
    peaks.FoldInto(MeterReadings);
    if (composite.MeterClosed)
        MeterReadings.MpxPowerDbr.store(MpxPowerMeter.PowerDbr(), kRelaxed);
    const uint32_t framesRead = position + (endsOnInsert ? 1 : 0);
    const uint32_t consumed = framesRead < inputFrames ? framesRead : inputFrames;
    if (consumed > 0)
        PreviousInputFrame = slot.At(consumed - 1);
    preEmphasis.Store(PreEmphasis);
    cutOffNumerator.Store(CutOffFilter);
    cutOffFeedback.Store(CutOffFilter);
    carrier.Store(CarrierTables);
}

// The loop with the portable steps and plain arithmetic: for processors
// without a loop of their own, and for the tests of every build.
template <class FrameHook>
__attribute__((flatten)) void EncodeFramesPortable(const int16_t* input, float* output,
                                                   uint8_t kind, uint32_t step,
                                                   uint32_t inputFrames, FrameHook&& hook) {
    EncodeFramesWith<TPortableFrameOps, TPlainArithmetic>(input, output, kind, step, inputFrames,
                                                          hook);
}

// Whether this processor runs the loop with fused multiply-add (on x86 AVX2
// and FMA; on 64-bit ARM always).
bool FusedArithmeticAvailable();

#if defined(__x86_64__) || defined(__i386__)

// The loop compiled for processors with AVX2 and FMA: everything it calls is
// inlined into it, so all of it uses those instructions. Call it only where
// FusedArithmeticAvailable() holds.
template <class FrameHook>
__attribute__((target("avx2,fma"), flatten)) void EncodeFramesFused(const int16_t* input,
                                                                    float* output, uint8_t kind,
                                                                    uint32_t step,
                                                                    uint32_t inputFrames,
                                                                    FrameHook&& hook) {
    EncodeFramesWith<TX86FrameOps, TFusedArithmetic>(input, output, kind, step, inputFrames,
                                                     hook);
}

// The loop for any x86-64 processor.
template <class FrameHook>
__attribute__((flatten)) void EncodeFramesPlain(const int16_t* input, float* output, uint8_t kind,
                                                uint32_t step, uint32_t inputFrames,
                                                FrameHook&& hook) {
    EncodeFramesWith<TX86FrameOps, TPlainArithmetic>(input, output, kind, step, inputFrames,
                                                     hook);
}

// Encodes NumSam frames as EncodeBlock describes, calling hook(n) before frame n.
template <class FrameHook>
void EncodeFrames(const int16_t* input, float* output, uint8_t kind, uint32_t step,
                  uint32_t inputFrames, FrameHook&& hook) {
    if (FusedArithmeticAvailable())
        EncodeFramesFused(input, output, kind, step, inputFrames, hook);
    else
        EncodeFramesPlain(input, output, kind, step, inputFrames, hook);
}

#elif defined(__aarch64__)

// The loop for 64-bit ARM: the portable steps, which the compiler turns into
// NEON instructions, with NEON's fused multiply-add.
template <class FrameHook>
__attribute__((flatten)) void EncodeFramesNeon(const int16_t* input, float* output, uint8_t kind,
                                               uint32_t step, uint32_t inputFrames,
                                               FrameHook&& hook) {
    EncodeFramesWith<TPortableFrameOps, TNeonFusedArithmetic>(input, output, kind, step,
                                                              inputFrames, hook);
}

template <class FrameHook>
void EncodeFrames(const int16_t* input, float* output, uint8_t kind, uint32_t step,
                  uint32_t inputFrames, FrameHook&& hook) {
    EncodeFramesNeon(input, output, kind, step, inputFrames, hook);
}

#else

template <class FrameHook>
void EncodeFrames(const int16_t* input, float* output, uint8_t kind, uint32_t step,
                  uint32_t inputFrames, FrameHook&& hook) {
    EncodeFramesPortable(input, output, kind, step, inputFrames, hook);
}

#endif

}  // namespace quorvel
