#pragma once
// The ten-pole 15 kHz cut-off on both channels at once. During a block the
// histories live in a walking buffer (TCutOffHistory); they come from and go
// back to the process-wide TCutOffFilter at the block's start and end.

#include <cstring>

#include "signal/BlockEncoder.h"
#include "signal/ChainParams.h"
#include "signal/StereoLanes.h"

namespace quorvel {

// The coefficients widened once per block; PrepareChain writes them only while
// no stream runs, so they cannot change within a block.
// The binomial weights 1, 10, 45, 120, 210, 252, 210, 120, 45, 10, 1 sit here
// too: as values in memory the sums can take them as operands directly.
struct TCutOffCoefficients {
    TLanes Gain;
    TLanes F0, F1, F2, F3, F4, F5, F6, F7, F8, F9;  // F0 multiplies y[n-10], F9 y[n-1]
    TLanes W1, W2, W3, W4, W5;                      // 10, 45, 120, 210, 252

    static TCutOffCoefficients Load(const TChainParams& p) {
        auto f = [&p](int i) { return Lanes(p.CutOffFeedback[i].load(std::memory_order_relaxed)); };
        return {Lanes(p.CutOffGain.load(std::memory_order_relaxed)),
                f(0),
                f(1),
                f(2),
                f(3),
                f(4),
                f(5),
                f(6),
                f(7),
                f(8),
                f(9),
                Opaque(Lanes(10.0)),
                Opaque(Lanes(45.0)),
                Opaque(Lanes(120.0)),
                Opaque(Lanes(210.0)),
                Opaque(Lanes(252.0))};
    }
};

// Room for the histories of both channels during one block. Instead of
// shifting eleven values per frame, the filter walks forward through this
// buffer and moves its last values back to the front once every kSpan frames.
struct TCutOffHistory {
    static constexpr int kSpan = 64;
    TLanes X[kSpan + 11];
    TLanes Y[kSpan + 11];

    // Moves the window of eleven values on by one frame; returns its oldest.
    // Without kChecked the caller has made room first (MakeRoom).
    template <bool kChecked = true>
    static TLanes* Advance(TLanes* buffer, int& next) {
        if (kChecked)
            MakeRoom(buffer, next, 1);
        return buffer + ++next;
    }

    // The eleven values of one history, both channels, into the buffer's front
    // and back out of the window at `next`.
    static void Load(const float (&left)[11], const float (&right)[11], TLanes* buffer) {
        for (int i = 0; i < 11; ++i) buffer[i] = TLanes{left[i], right[i]};
    }
    static void Store(const TLanes* window, float (&left)[11], float (&right)[11]) {
        for (int i = 0; i < 11; ++i) {
            left[i] = float(window[i][0]);
            right[i] = float(window[i][1]);
        }
    }

    // Makes sure that the next `frames` moves find room behind the window.
    static void MakeRoom(TLanes* buffer, int& next, int frames) {
        if (next > kSpan - frames) [[unlikely]] {
            for (int i = 0; i < 11; ++i) buffer[i] = buffer[next + i];
            next = 0;
        }
    }
};

// The cut-off runs in two parts, so that the encoder can compute them some
// frames apart: the numerator over the inputs, which has no feedback, and the
// feedback sum over the outputs. Both are small value types over a
// TCutOffHistory: window[0] .. window[10] at History[Next] are X0 .. X10 (or
// Y0 .. Y10), oldest to newest, and the compiler keeps them in registers.
//
// The sum runs in a fixed order, numerator from the outside in and then the
// feedback from the oldest output to the newest, so every rounding is pinned.
struct TCutOffNumerator {
    TLanes* X;
    int Next;

    static TCutOffNumerator Load(const TCutOffFilter& s, TCutOffHistory& history) {
        TCutOffHistory::Load(s.Left.XHistory, s.Right.XHistory, history.X);
        return {history.X, 0};
    }

    void Store(TCutOffFilter& s) const {
        TCutOffHistory::Store(X + Next, s.Left.XHistory, s.Right.XHistory);
    }

    void MakeRoom(int frames) { TCutOffHistory::MakeRoom(X, Next, frames); }

    // Takes the new value v; returns the numerator of the sum.
    template <bool kChecked = true>
    TLanes Process(TLanes v, const TCutOffCoefficients& c) {
        TLanes* x = TCutOffHistory::Advance<kChecked>(X, Next);
        x[10] = RoundToSingle(v / c.Gain);
        TLanes s = x[0] + x[10];
        s += c.W1 * (x[1] + x[9]);
        s += c.W2 * (x[2] + x[8]);
        s += c.W3 * (x[3] + x[7]);
        s += c.W4 * (x[4] + x[6]);
        s += c.W5 * x[5];
        return s;
    }

    // Process for kFrames consecutive frames at once, all with the cut-off on:
    // *values[k] is frame k's value and becomes its numerator. The sums are the
    // same as frame by frame; frames k and k + 1 share each four-lane
    // operation, as their windows are the same values one place apart. The
    // caller has made room for kFrames moves.
    template <int kFrames>
    void ProcessFrames(TLanes* const* values, const TCutOffCoefficients& c) {
        static_assert(kFrames % 2 == 0);
        TLanes* x = X + Next + 1;  // frame k's window is x[k] .. x[k + 10]
        for (int k = 0; k < kFrames; ++k) x[10 + k] = RoundToSingle(*values[k] / c.Gain);
        for (int k = 0; k < kFrames; k += 2) {
            // Xi + Xj of frame k in lanes 0, 1 and of frame k + 1 in lanes 2, 3.
            // (Results go out through a reference: a function returning a
            // four-lane value would have two calling conventions.)
            auto pair = [x, k](int i, int j, TFourDoubles& sum) {
                TFourDoubles a, b;
                std::memcpy(&a, x + k + i, sizeof a);
                std::memcpy(&b, x + k + j, sizeof b);
                sum = a + b;
            };
            TFourDoubles s, p1, p2, p3, p4, x5;
            pair(0, 10, s);
            pair(1, 9, p1);
            pair(2, 8, p2);
            pair(3, 7, p3);
            pair(4, 6, p4);
            std::memcpy(&x5, x + k + 5, sizeof x5);
            s += 10.0 * p1;
            s += 45.0 * p2;
            s += 120.0 * p3;
            s += 210.0 * p4;
            s += 252.0 * x5;
            *values[k] = TLanes{s[0], s[1]};
            *values[k + 1] = TLanes{s[2], s[3]};
        }
        Next += kFrames;
    }
};

struct TCutOffFeedback {
    TLanes* Y;
    int Next;
    TLanes Newest;  // also Y[Next + 10]; held in a register as it feeds the next frame

    static TCutOffFeedback Load(const TCutOffFilter& s, TCutOffHistory& history) {
        TCutOffHistory::Load(s.Left.YHistory, s.Right.YHistory, history.Y);
        return {history.Y, 0, history.Y[10]};
    }

    void Store(TCutOffFilter& s) const {
        TCutOffHistory::Store(Y + Next, s.Left.YHistory, s.Right.YHistory);
    }

    void MakeRoom(int frames) { TCutOffHistory::MakeRoom(Y, Next, frames); }

    // Taps 0 .. 8 of the next frame's sum, right after this frame's Process:
    // the next frame's Y0 .. Y8 are this frame's Y1 .. Y9, all known before
    // this frame's own output, so the long chain of additions can start while
    // that output is still being rounded. The next frame then adds only the
    // last tap (ProcessPartial). Same terms, same order, same sums.
    template <class Arithmetic = TPlainArithmetic>
    TLanes NextFramePartial(TLanes nextNumerator, const TCutOffCoefficients& c) const {
        const TLanes* y = Y + Next;
        TLanes s = nextNumerator;
        s = Arithmetic::MulAdd(c.F0, y[1], s);
        s = Arithmetic::MulAdd(c.F1, y[2], s);
        s = Arithmetic::MulAdd(c.F2, y[3], s);
        s = Arithmetic::MulAdd(c.F3, y[4], s);
        s = Arithmetic::MulAdd(c.F4, y[5], s);
        s = Arithmetic::MulAdd(c.F5, y[6], s);
        s = Arithmetic::MulAdd(c.F6, y[7], s);
        s = Arithmetic::MulAdd(c.F7, y[8], s);
        s = Arithmetic::MulAdd(c.F8, y[9], s);
        return s;
    }

    // Process for a frame whose taps 0 .. 8 NextFramePartial has summed.
    template <class Arithmetic = TPlainArithmetic, bool kChecked = true>
    TLanes ProcessPartial(TLanes partial, const TCutOffCoefficients& c) {
        TLanes* y = TCutOffHistory::Advance<kChecked>(Y, Next);
        Newest = RoundToSingle(Arithmetic::MulAdd(c.F9, Newest, partial));
        y[10] = Newest;
        return Newest;
    }

    // Takes the numerator of the frame; returns the filtered value. Every
    // product multiplies two singles (a coefficient and a stored output), so
    // Arithmetic may fuse it into the sum.
    template <class Arithmetic = TPlainArithmetic, bool kChecked = true>
    TLanes Process(TLanes numerator, const TCutOffCoefficients& c) {
        TLanes* y = TCutOffHistory::Advance<kChecked>(Y, Next);
        TLanes s = numerator;
        s = Arithmetic::MulAdd(c.F0, y[0], s);
        s = Arithmetic::MulAdd(c.F1, y[1], s);
        s = Arithmetic::MulAdd(c.F2, y[2], s);
        s = Arithmetic::MulAdd(c.F3, y[3], s);
        s = Arithmetic::MulAdd(c.F4, y[4], s);
        s = Arithmetic::MulAdd(c.F5, y[5], s);
        s = Arithmetic::MulAdd(c.F6, y[6], s);
        s = Arithmetic::MulAdd(c.F7, y[7], s);
        s = Arithmetic::MulAdd(c.F8, y[8], s);
        s = Arithmetic::MulAdd(c.F9, Newest, s);
        Newest = RoundToSingle(s);
        y[10] = Newest;
        return Newest;
    }
};

}  // namespace quorvel
