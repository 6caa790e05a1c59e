#include "engine/DriftDecision.h"

namespace quorvel {

namespace {
constexpr uint32_t kFrameBytes = 4;     // a stereo 16-bit input frame
constexpr uint32_t kFramesPerUnit = 8;  // frames of change per unit of |PiC - PoC|
// At most one frame in 32 is dropped or inserted. This keeps Step at 32 or more
// (the encoder's first correction falls on frame Step - 2, so a Step below 3
// would correct nothing while the recording is longer or shorter), and it keeps
// small buffers stable: a decision acts only when the slot is recorded again,
// some 15 buffers later, and by then every slot decided in between carries the
// same change. At 38 frames a buffer, 12 frames each would overshoot by about
// five buffers, more than the output holds, and end in an underrun. From 8192
// frames a buffer up (9600 by default) the 1024-byte slack caps first.
constexpr uint32_t kFramesPerCorrection = 32;
}  // namespace

TDriftDecision DecideCorrection(int32_t inputCount, int32_t outputCount, uint32_t numSam,
                                uint32_t bufferBytes, uint32_t slack) {
    TDriftDecision decision;
    decision.Length = bufferBytes;
    const int64_t difference = static_cast<int64_t>(inputCount) - outputCount;
    if (difference >= -1 && difference <= 1)
        return decision;

    const uint64_t magnitude = static_cast<uint64_t>(difference < 0 ? -difference : difference);
    uint64_t frames = kFramesPerUnit * magnitude;
    if (frames * kFrameBytes > slack)
        frames = slack / kFrameBytes;
    if (frames > numSam / kFramesPerCorrection)
        frames = numSam / kFramesPerCorrection;
    // The shortened recording keeps at least one frame inside the slot, whatever
    // nominal length the caller gives.
    const uint64_t nominalFrames = bufferBytes / kFrameBytes;
    if (difference < 0 && frames >= nominalFrames)
        frames = nominalFrames > 0 ? nominalFrames - 1 : 0;
    if (frames == 0)
        return decision;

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
