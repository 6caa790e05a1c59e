#pragma once
// The ten-pole 15 kHz cut-off on both channels at once. The histories are
// written out element by element (not looped) so that they stay in registers
// for a whole block; they go back to the process-wide TCutOffFilter at the end.

#include "signal/BlockEncoder.h"
#include "signal/ChainParams.h"
#include "signal/StereoLanes.h"

namespace quorvel {

// The coefficients widened once per block; PrepareChain writes them only while
// no stream runs, so they cannot change within a block.
struct TCutOffCoefficients {
    TLanes Gain;
    TLanes F0, F1, F2, F3, F4, F5, F6, F7, F8, F9;  // F0 multiplies y[n-10], F9 y[n-1]

    static TCutOffCoefficients Load(const TChainParams& p) {
        auto f = [&p](int i) { return Lanes(p.CutOffFeedback[i].load(std::memory_order_relaxed)); };
        return {Lanes(p.CutOffGain.load(std::memory_order_relaxed)),
                f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), f(9)};
    }
};

struct TCutOffLanes {
    // Index 10 the newest, 0 the oldest, as in TCutOffChannel.
    TLanes X0, X1, X2, X3, X4, X5, X6, X7, X8, X9, X10;
    TLanes Y0, Y1, Y2, Y3, Y4, Y5, Y6, Y7, Y8, Y9, Y10;

    static TCutOffLanes Load(const TCutOffFilter& s) {
        const float* xl = s.Left.XHistory;
        const float* xr = s.Right.XHistory;
        const float* yl = s.Left.YHistory;
        const float* yr = s.Right.YHistory;
        auto x = [&](int i) { return TLanes{xl[i], xr[i]}; };
        auto y = [&](int i) { return TLanes{yl[i], yr[i]}; };
        return {x(0), x(1), x(2), x(3), x(4), x(5), x(6), x(7), x(8), x(9), x(10),
                y(0), y(1), y(2), y(3), y(4), y(5), y(6), y(7), y(8), y(9), y(10)};
    }

    void Store(TCutOffFilter& s) const {
        const TLanes x[11] = {X0, X1, X2, X3, X4, X5, X6, X7, X8, X9, X10};
        const TLanes y[11] = {Y0, Y1, Y2, Y3, Y4, Y5, Y6, Y7, Y8, Y9, Y10};
        for (int i = 0; i < 11; ++i) {
            s.Left.XHistory[i] = float(x[i][0]);
            s.Right.XHistory[i] = float(x[i][1]);
            s.Left.YHistory[i] = float(y[i][0]);
            s.Right.YHistory[i] = float(y[i][1]);
        }
    }

    // The sum runs in a fixed order (numerator from the outside in, then the
    // feedback from the oldest output to the newest): every rounding is pinned.
    TLanes Process(TLanes v, const TCutOffCoefficients& c) {
        X0 = X1; X1 = X2; X2 = X3; X3 = X4; X4 = X5;
        X5 = X6; X6 = X7; X7 = X8; X8 = X9; X9 = X10;
        X10 = RoundToSingle(v / c.Gain);
        Y0 = Y1; Y1 = Y2; Y2 = Y3; Y3 = Y4; Y4 = Y5;
        Y5 = Y6; Y6 = Y7; Y7 = Y8; Y8 = Y9; Y9 = Y10;
        TLanes s = X0 + X10;
        s += 10.0 * (X1 + X9);
        s += 45.0 * (X2 + X8);
        s += 120.0 * (X3 + X7);
        s += 210.0 * (X4 + X6);
        s += 252.0 * X5;
        s += c.F0 * Y0;
        s += c.F1 * Y1;
        s += c.F2 * Y2;
        s += c.F3 * Y3;
        s += c.F4 * Y4;
        s += c.F5 * Y5;
        s += c.F6 * Y6;
        s += c.F7 * Y7;
        s += c.F8 * Y8;
        s += c.F9 * Y9;
        Y10 = RoundToSingle(s);
        return Y10;
    }
};

}  // namespace quorvel
