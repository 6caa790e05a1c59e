/*
 * Holds the encoder state that outlives a block, and the entry points that work on it. EncodeBlock
 * hands the whole block to EncodeFrames, while InputFramesConsumed replays just its corrections to
 * count the input used, so the two must keep the same rules. ResetEncoderState takes no lock, so
 * no block may be encoding while it runs.
 */
#include "signal/BlockEncoder.h"

#include "signal/EncodeLoop.h"
#include "signal/EncoderState.h"
#include "signal/RdsStage.h"

namespace quorvel {

std::atomic<uint32_t> NumSam{0};
TPreEmphasis PreEmphasis;
TCutOffFilter CutOffFilter;
TInputFrame PreviousInputFrame;
TProtectionFilter ProtectionFilter;
TPeakControl PeakControl;
TMpxPowerLimiter MpxPowerLimiter;
TMpxPowerMeter MpxPowerMeter;

namespace {

// Asked once, at program start: the answer cannot change while the program runs.
bool ProcessorHasFusedArithmetic() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // Both are needed: RunAudioStagesAvx2 is compiled for AVX2 and FMA together.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#elif defined(__aarch64__)
    return true;  // part of every 64-bit ARM processor
#else
    return false;
#endif
}

const bool kFusedArithmetic = ProcessorHasFusedArithmetic();

}  // namespace

bool FusedArithmeticAvailable() {
    return kFusedArithmetic;
}

void EncodeBlock(const int16_t* input, float* output, uint8_t kind, uint32_t step,
                 uint32_t inputFrames) {
    EncodeFrames(input, output, kind, step, inputFrames, [](uint32_t) {});
}

uint32_t InputFramesConsumed(uint32_t numSam, uint8_t kind, uint32_t step, uint32_t inputFrames) {
    if (numSam == 0)
        return 0;
    // Walks the correction frames only, the way EncodeFrames moves its read position.
    TCorrectionSchedule schedule = TCorrectionSchedule::Make(numSam, kind, step, inputFrames);
    int64_t extraFrames = 0;  // drops add one frame each, inserts take one away
    bool endsOnInsert = false;
    // A step of 2 or less starts below frame 1 and ends the walk at once.
    while (schedule.Remaining != 0 && schedule.NextFrame >= 1 && schedule.NextFrame <= numSam) {
        const int64_t n = schedule.NextFrame;
        if (schedule.Kind == ckDrop) {
            // Zero-based input frame read at output frame n. With numSam 9600, inputFrames 9602
            // and step 4800, drops at n = 4798 and 9598 give positions 4797 and 9598, and 9602
            // frames consumed.
            const int64_t position = n - 1 + extraFrames;
            if (n != numSam && position + 1 < inputFrames)
                ++extraFrames;
        } else {
            --extraFrames;
            endsOnInsert = n == numSam;
        }
        schedule.Advance();
    }
    // An insert on the last frame gives back the frame it took away.
    const int64_t framesRead = numSam + extraFrames + (endsOnInsert ? 1 : 0);
    return static_cast<uint32_t>(framesRead < inputFrames ? framesRead : inputFrames);
}

void ApplyPreEmphasis(float& left, float& right) {
    const auto emphasis = encoder_detail::TPreEmphasisStep::Read();
    // While off, the filter's history stays untouched.
    if (!emphasis.On)
        return;
    TPreEmphasisLanes lanes = TPreEmphasisLanes::Load(PreEmphasis);
    const TLanes result = lanes.Process(TLanes{left, right}, emphasis.Pole, emphasis.Gain);
    lanes.Store(PreEmphasis);
    left = static_cast<float>(result[0]);
    right = static_cast<float>(result[1]);
}

void ResetEncoderState() {
    PreEmphasis = {};
    CutOffFilter = {};
    PreviousInputFrame = {};
    ProtectionFilter = {};
    PeakControl = {};
    MpxPowerLimiter = {};
    MpxPowerMeter = {};
    ResetRdsStage();
    // Both cursors move together, because NextCarrierPair tests the pilot's alone before wrapping
    // both to entry 0.
    CarrierTables.PilotCursor = CarrierTables.TableEnd;
    CarrierTables.SubcarrierCursor = CarrierTables.SubcarrierTable
                                         ? CarrierTables.SubcarrierTable + kCarrierTableLength
                                         : nullptr;
}

}  // namespace quorvel
