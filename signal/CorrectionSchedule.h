#pragma once
// Where in a block the drift correction falls, and how many corrections the
// frames at hand allow.
//
// Corrections fall on frames n = k * step - 2 (k = 1, 2, ...). The engine
// records h frames more (drop) or fewer (insert) than NumSam and picks
// step = NumSam div h, so at least h correction frames come before the last
// frame. The budget stops the corrections after the h-th: the block then
// consumes exactly the frames recorded and never reads past them. A correction
// frame past the budget is encoded as an ordinary frame.

#include <cstdint>

#include "signal/BlockEncoder.h"

namespace quorvel {

struct TCorrectionSchedule {
    uint8_t Kind = ckNone;  // ckNone when the kind is unknown or nothing is allowed
    uint32_t Step = 0;
    int64_t NextFrame = 0;   // c: the frame number of the next correction
    uint32_t Remaining = 0;  // corrections still allowed in this block

    static TCorrectionSchedule Make(uint32_t numSam, uint8_t kind, uint32_t step,
                                    uint32_t inputFrames) {
        TCorrectionSchedule s;
        if (kind == ckDrop && inputFrames > numSam) {
            s.Remaining = inputFrames - numSam;
        } else if (kind == ckInsert && inputFrames < numSam) {
            s.Remaining = numSam - inputFrames;
        }
        if (s.Remaining == 0)
            return s;  // NextFrame 0: never a correction
        s.Kind = kind;
        s.Step = step;
        // Signed 32-bit start: a step of 2 or less puts c below frame 1, so it is
        // never reached and the block has no correction.
        s.NextFrame = static_cast<int32_t>(step - 2u);
        return s;
    }

    // Once no correction is left, NextFrame is 0, which no frame number equals:
    // the per-frame test is one comparison.
    bool IsCorrection(uint32_t frame) const { return static_cast<int64_t>(frame) == NextFrame; }

    void Advance() {
        NextFrame += Step;
        if (--Remaining == 0)
            NextFrame = 0;
    }
};

}  // namespace quorvel
