#pragma once
// The protection filter on both channels at once: the elliptic low-pass of
// ProtectionFilterDesign.h as five second-order sections in transposed direct
// form II (its feedback taken from the first partial sum, see Process). It runs after the chain's own stages, so whatever the clipper and
// the pre-emphasis have spread above 15 kHz is gone before the stereo
// multiplex puts it next to the pilot (19 kHz) or under RDS (57 kHz).
//
// The state is double precision: the sections' poles lie close to the unit
// circle (radius up to 0.996), where single-precision state would raise the
// noise floor towards the stopband. Plain double arithmetic with no fused
// steps gives the same bits on every processor and in every loop variant.

#include <array>

#include "signal/ProtectionFilterDesign.h"
#include "signal/StereoLanes.h"

namespace quorvel {

struct TProtectionFilter {
    // Per section the two delayed partial sums, both channels in one vector.
    std::array<TLanes, kProtectionSections> S1{}, S2{};

    // The feedback is taken from the first partial sum rather than from the
    // output (y = B0 x + S1, so B1 x - A1 y = C1 x - A1 S1 with C1 = B1 - A1 B0):
    // the loop from one frame's sum to the next is then a product and a
    // difference, where through the output it was a product and two sums,
    // and a section's next frame waits a third less on its last.
    // Every section also runs scaled by the product of the B0 before and
    // including it (its sums, its input and output divided by it), so its
    // output is its input plus its first sum, with no product: one product
    // fewer per section, and the whole cascade's gain put back once at the end.
    TLanes Process(TLanes x, const TProtectionCascade& cascade) {
#pragma GCC unroll 8
        for (int i = 0; i < kProtectionSections; ++i) {
            const TScaledSection& q = cascade.Sections[i];
            const TLanes s1 = S1[i];
            const TLanes y = x + s1;
            S1[i] = (q.C1 * x + S2[i]) - q.A1 * s1;
            S2[i] = q.C2 * x - q.A2 * s1;
            x = y;
        }
        return x * cascade.Gain;
    }
};

// The filter's state: zero at program start, carried across blocks and
// streams and kept while the stage is off, as the cut-off's is.
extern TProtectionFilter ProtectionFilter;

}  // namespace quorvel
