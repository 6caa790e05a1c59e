#pragma once
// The protection filter on both channels at once: the elliptic low-pass of
// ProtectionFilterDesign.h as six second-order sections in transposed direct
// form II. It runs after the chain's own stages, so whatever the clipper and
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

    // The partial sums add the feedback last: the loop from one output to the
    // next is then a product and two sums, the shortest this form has.
    TLanes Process(TLanes x, const std::array<TBiquad, kProtectionSections>& sections) {
#pragma GCC unroll 8
        for (int i = 0; i < kProtectionSections; ++i) {
            const TBiquad& q = sections[i];
            const TLanes y = q.B0 * x + S1[i];
            S1[i] = (q.B1 * x + S2[i]) - q.A1 * y;
            S2[i] = q.B2 * x - q.A2 * y;
            x = y;
        }
        return x;
    }
};

// The filter's state: zero at program start, carried across blocks and
// streams and kept while the stage is off, as the cut-off's is.
extern TProtectionFilter ProtectionFilter;

}  // namespace quorvel
