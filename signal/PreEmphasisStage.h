#pragma once
// The pre-emphasis shelf H(z) = 1/2 + k (1 - z^-1) / (1 - p z^-1) on both
// channels at once. The state lives in registers for a whole block and goes
// back to the process-wide TPreEmphasis at the end.

#include "signal/BlockEncoder.h"
#include "signal/StereoLanes.h"

namespace quorvel {

struct TPreEmphasisLanes {
    TLanes PrevIn, CurIn, PrevOut, CurOut;
    TLanes Half;  // 0.5 in both lanes

    static TPreEmphasisLanes Load(const TPreEmphasis& s) {
        return {TLanes{s.Left.PrevIn, s.Right.PrevIn}, TLanes{s.Left.CurIn, s.Right.CurIn},
                TLanes{s.Left.PrevOut, s.Right.PrevOut}, TLanes{s.Left.CurOut, s.Right.CurOut},
                Opaque(Lanes(0.5))};
    }

    void Store(TPreEmphasis& s) const {
        s.Left = {float(PrevIn[0]), float(CurIn[0]), float(PrevOut[0]), float(CurOut[0])};
        s.Right = {float(PrevIn[1]), float(CurIn[1]), float(PrevOut[1]), float(CurOut[1])};
    }

    // pole and gain: p and k in both lanes. Halving is exact, so x * 0.5 is x / 2.
    // p * PrevOut multiplies two singles, so Arithmetic may fuse it into the sum.
    template <class Arithmetic = TPlainArithmetic>
    TLanes Process(TLanes x, TLanes pole, TLanes gain) {
        PrevIn = CurIn;
        CurIn = RoundToSingle(gain * x);
        PrevOut = CurOut;
        CurOut = RoundToSingle(Arithmetic::MulAdd(pole, PrevOut, CurIn - PrevIn));
        return RoundToSingle(x * Half + CurOut);
    }
};

}  // namespace quorvel
