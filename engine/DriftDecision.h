#pragma once
// The drift decision: from the two completion counts, the length of an input
// slot's next recording and the correction the encoder applies to it.
//
// Input ahead (PiC > PoC + 1): record h frames more and merge frame pairs;
// input behind (PoC > PiC + 1): record h frames fewer and add interpolated
// frames; otherwise the nominal length. h grows by 8 frames per unit of the
// difference and is capped by the slack behind each input buffer and by
// NumSam div 32 (see DriftDecision.cpp), so Step is never below 32.

#include <cstdint>

#include "signal/BlockEncoder.h"

namespace quorvel {

struct TDriftDecision {
    uint32_t Length = 0;  // bytes of the slot's next recording
    uint32_t Step = 0;    // one correction every Step output frames
    uint8_t Kind = ckNone;
    uint32_t ChangeBytes = 0;  // |Length - nominal|; 0 without a correction
};

TDriftDecision DecideCorrection(int32_t inputCount, int32_t outputCount, uint32_t numSam,
                                uint32_t bufferBytes, uint32_t slack);

}  // namespace quorvel
