#pragma once
// A left/right pair of values carried as the two lanes of one vector, so the
// encoder runs both channels with one instruction per step. Each lane holds a
// single-precision value widened to double: sums and products are formed in
// double and rounded back to single wherever the chain stores a value.

namespace quorvel {

using TLanes = double __attribute__((vector_size(16)));  // [0] left, [1] right
using TSingleLanes = float __attribute__((vector_size(8)));

inline TLanes Lanes(double both) { return TLanes{both, both}; }

// Rounds each lane to the nearest single-precision value, as a store to a
// single-precision variable would.
inline TLanes RoundToSingle(TLanes v) {
    return __builtin_convertvector(__builtin_convertvector(v, TSingleLanes), TLanes);
}

}  // namespace quorvel
