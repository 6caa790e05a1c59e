#pragma once
// A left/right pair of values carried as the two lanes of one vector, so the
// encoder runs both channels with one instruction per step. Each lane holds a
// single-precision value widened to double: sums and products are formed in
// double and rounded back to single wherever the chain stores a value.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

using TLanes = double __attribute__((vector_size(16)));  // [0] left, [1] right
using TSingleLanes = float __attribute__((vector_size(8)));

inline TLanes Lanes(double both) {
    return TLanes{both, both};
}

// A constant the compiler must treat as unknown. Loop constants made opaque
// stay in a register or in memory as one 16-byte value, instead of being
// rebuilt from a scalar constant at every use.
inline TLanes Opaque(TLanes v) {
    asm("" : "+x"(v));
    return v;
}

// Rounds each lane to the nearest single-precision value, as a store to a
// single-precision variable would.
inline TLanes RoundToSingle(TLanes v) {
#if defined(__SSE2__)
    // The two conversions directly: this sits in the filters' feedback loops,
    // where every cycle of latency counts.
    return reinterpret_cast<TLanes>(_mm_cvtps_pd(_mm_cvtpd_ps(reinterpret_cast<__m128d>(v))));
#else
    return __builtin_convertvector(__builtin_convertvector(v, TSingleLanes), TLanes);
#endif
}

}  // namespace quorvel
