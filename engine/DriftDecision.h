#pragma once
// The form of one slot's correction: from the number of frames the drift
// control wants the slot's next pass to drop (positive) or insert (negative),
// the length of its next recording and the correction the encoder applies.
//
// Dropping h frames: record h frames more and merge h frame pairs; inserting
// h frames: record h frames fewer and add h interpolated frames. h is capped by
// the slack behind each input buffer and by NumSam div 32 (see
// DriftDecision.cpp), so Step is never below 32.

#include <cstdint>

#include "signal/BlockEncoder.h"

namespace quorvel {

struct TDriftDecision {
    uint32_t Length = 0;  // bytes of the slot's next recording
    uint32_t Step = 0;    // one correction every Step output frames
    uint8_t Kind = ckNone;
    uint32_t ChangeBytes = 0;  // |Length - nominal|; 0 without a correction
};

// The largest number of frames one pass may drop or insert.
uint32_t MostCorrectionFrames(uint32_t numSam, uint32_t bufferBytes, uint32_t slack);

TDriftDecision CorrectionForFrames(int32_t frames, uint32_t numSam, uint32_t bufferBytes,
                                   uint32_t slack);

}  // namespace quorvel
