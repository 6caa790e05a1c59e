#include "engine/DriftDecision.h"

namespace quorvel {

namespace {
constexpr uint32_t kFrameBytes = 4;  // a stereo 16-bit input frame
// At most one frame in 32 is dropped or inserted. This keeps Step at 32 or more
// (the encoder's first correction falls on frame Step - 2, so a Step below 3
// would correct nothing while the recording is longer or shorter). From 8192
// frames a buffer up (9600 by default) the 1024-byte slack caps first.
constexpr uint32_t kFramesPerCorrection = 32;
}  // namespace

uint32_t MostCorrectionFrames(uint32_t numSam, uint32_t bufferBytes, uint32_t slack) {
    uint32_t most = slack / kFrameBytes;
    if (most > numSam / kFramesPerCorrection)
        most = numSam / kFramesPerCorrection;
    // A shortened recording keeps at least one frame inside the slot, whatever
    // nominal length the caller gives.
    const uint32_t nominalFrames = bufferBytes / kFrameBytes;
    if (most >= nominalFrames)
        most = nominalFrames > 0 ? nominalFrames - 1 : 0;
    return most;
}

TDriftDecision CorrectionForFrames(int32_t frames, uint32_t numSam, uint32_t bufferBytes,
                                   uint32_t slack) {
    TDriftDecision decision;
    decision.Length = bufferBytes;
    const uint32_t most = MostCorrectionFrames(numSam, bufferBytes, slack);
    uint32_t magnitude = frames < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(frames))
                                    : static_cast<uint32_t>(frames);
    if (magnitude > most)
        magnitude = most;
    if (magnitude == 0)
        return decision;

    const uint32_t change = magnitude * kFrameBytes;
    decision.ChangeBytes = change;
    decision.Step = numSam / magnitude;
    if (frames > 0) {
        decision.Kind = ckDrop;
        decision.Length = bufferBytes + change;
    } else {
        decision.Kind = ckInsert;
        decision.Length = bufferBytes - change;
    }
    return decision;
}

}  // namespace quorvel
