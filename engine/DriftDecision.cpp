#include "engine/DriftDecision.h"

namespace quorvel {

namespace {
constexpr uint32_t kFrameBytes = 4;      // a stereo 16-bit input frame
constexpr uint32_t kFramesPerUnit = 8;   // frames of change per unit of |PiC - PoC|
constexpr uint32_t kSmallestStep = 3;    // the encoder's first correction is at Step - 2
}  // namespace

TDriftDecision DecideCorrection(int32_t inputCount, int32_t outputCount, uint32_t numSam,
                                uint32_t bufferBytes, uint32_t slack) {
    TDriftDecision decision;
    decision.Length = bufferBytes;
    const int64_t difference = static_cast<int64_t>(inputCount) - outputCount;
    if (difference >= -1 && difference <= 1) return decision;

    const uint64_t magnitude = static_cast<uint64_t>(difference < 0 ? -difference : difference);
    uint64_t frames = kFramesPerUnit * magnitude;
    if (frames * kFrameBytes > slack) frames = slack / kFrameBytes;
    if (frames > numSam / kSmallestStep) frames = numSam / kSmallestStep;
    // The shortened recording keeps at least one frame inside the slot, whatever
    // nominal length the caller gives.
    const uint64_t nominalFrames = bufferBytes / kFrameBytes;
    if (difference < 0 && frames >= nominalFrames) frames = nominalFrames > 0 ? nominalFrames - 1 : 0;
    if (frames == 0) return decision;

    const uint32_t change = static_cast<uint32_t>(frames * kFrameBytes);
    decision.ChangeBytes = change;
    decision.Step = numSam / static_cast<uint32_t>(frames);
    if (difference > 0) {
        decision.Kind = ckDrop;
        decision.Length = bufferBytes + change;
    } else {
        decision.Kind = ckInsert;
        decision.Length = bufferBytes - change;
    }
    return decision;
}

}  // namespace quorvel
