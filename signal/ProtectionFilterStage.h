#pragma once
// The protection filter on both channels at once: the elliptic low-pass of
// ProtectionFilterDesign.h as five second-order sections in transposed direct
// form II (their feedback taken from the first partial sum, see Section). It
// runs after the chain's own stages, so whatever the clipper and the
// pre-emphasis have spread above 15 kHz is gone before the stereo multiplex
// puts it next to the pilot (19 kHz) or under RDS (57 kHz).
//
// The state is double precision: the sections' poles lie close to the unit
// circle (radius up to 0.996), where single-precision state would raise the
// noise floor towards the stopband. Plain double arithmetic with no fused
// steps gives the same bits on every processor and in every loop variant.
//
// The sections run as a wavefront: in one step section 0 takes the newest
// frame, section 1 the frame section 0 gave out in the step before, and so on
// up to section 4. The five sections of a step then do not wait on each
// other, so two of them share one four-lane vector (sections 0 and 1, 2 and
// 3) and the step takes half the instructions of five sections one after the
// other. Each section does exactly the arithmetic it did frame by frame; the
// filter's output only comes four frames (21 microseconds) later, the time
// the frame takes through the wavefront.

#include <cstring>

#include "signal/ProtectionFilterDesign.h"
#include "signal/StereoLanes.h"

namespace quorvel {

// The filter's state, as it is kept between groups.
struct TProtectionFilter {
    // Each section's two delayed partial sums, laid out as TProtectionLanes.
    TFourDoubles FrontS1{}, FrontS2{}, MiddleS1{}, MiddleS2{};
    TLanes LastS1{}, LastS2{};
    // What sections 0 and 1, and 2 and 3, gave out in the last step: the
    // input of the section after each in this step.
    TFourDoubles FrontOut{}, MiddleOut{};
};

// The filter at work over a group: its state and coefficients in locals
// (registers), four lanes as TQuad (TFourDoubles where the processor has
// four-lane vectors, TTwoLanes elsewhere); both lay the lanes out alike.
template <class TQuad>
struct TProtectionWork {
    static_assert(sizeof(TQuad) == sizeof(TFourDoubles));
    TQuad FrontS1, FrontS2, MiddleS1, MiddleS2, FrontOut, MiddleOut;
    TLanes LastS1, LastS2;
    // The coefficients stay where they are: read from memory as each product
    // needs them, they leave the registers to the state.
    const TProtectionLanes* Lanes = nullptr;

    void Load(const TProtectionFilter& f, const TProtectionLanes& lanes) {
        std::memcpy(&FrontS1, &f.FrontS1, sizeof FrontS1);
        std::memcpy(&FrontS2, &f.FrontS2, sizeof FrontS2);
        std::memcpy(&MiddleS1, &f.MiddleS1, sizeof MiddleS1);
        std::memcpy(&MiddleS2, &f.MiddleS2, sizeof MiddleS2);
        std::memcpy(&FrontOut, &f.FrontOut, sizeof FrontOut);
        std::memcpy(&MiddleOut, &f.MiddleOut, sizeof MiddleOut);
        LastS1 = f.LastS1;
        LastS2 = f.LastS2;
        Lanes = &lanes;
    }
    void Store(TProtectionFilter& f) const {
        std::memcpy(&f.FrontS1, &FrontS1, sizeof FrontS1);
        std::memcpy(&f.FrontS2, &FrontS2, sizeof FrontS2);
        std::memcpy(&f.MiddleS1, &MiddleS1, sizeof MiddleS1);
        std::memcpy(&f.MiddleS2, &MiddleS2, sizeof MiddleS2);
        std::memcpy(&f.FrontOut, &FrontOut, sizeof FrontOut);
        std::memcpy(&f.MiddleOut, &MiddleOut, sizeof MiddleOut);
        f.LastS1 = LastS1;
        f.LastS2 = LastS2;
    }

    // Takes the newest pair; gives the pair four frames before it, filtered.
    TLanes Process(TLanes x) {
        TQuad front, middle;
        Join(x, LowHalf(FrontOut), front);
        Join(HighHalf(FrontOut), LowHalf(MiddleOut), middle);
        TLanes last = HighHalf(MiddleOut);
        const TProtectionLanes& lanes = *Lanes;
        Section(front, FrontS1, FrontS2, FrontLanes(lanes, front));
        Section(middle, MiddleS1, MiddleS2, MiddleLanes(lanes, middle));
        Section(last, LastS1, LastS2, lanes.Last);
        FrontOut = front;
        MiddleOut = middle;
        return last * lanes.Gain;
    }

    // One step of a section (or of two side by side). The feedback is taken
    // from the first partial sum rather than from the output (y = B0 x + S1,
    // so B1 x - A1 y = C1 x - A1 S1 with C1 = B1 - A1 B0): the loop from one
    // frame's sum to the next is then a product and a difference, where
    // through the output it was a product and two sums. Every section also
    // runs scaled by the product of the B0 before and including it (its sums,
    // its input and output divided by it), so its output is its input plus its
    // first sum, with no product: one product fewer per section, and the
    // whole cascade's gain put back once at the end.
    // The section's input in `x`, its output in its place (by reference, as
    // four-lane vectors are passed in memory where AVX is not enabled).
    template <class TVector>
    static void Section(TVector& x, TVector& s1, TVector& s2, const TSectionLanes<TVector>& q) {
        const TVector in = x, before = s1;
        s1 = (q.C1 * in + s2) - q.A1 * before;
        s2 = q.C2 * in - q.A2 * before;
        x = in + before;
    }
};

// The filter's state: zero at program start, carried across blocks and
// streams and kept while the stage is off, as the cut-off's is.
extern TProtectionFilter ProtectionFilter;

}  // namespace quorvel
