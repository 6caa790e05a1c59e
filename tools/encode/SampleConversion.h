#pragma once
// Full-scale audio values to the 16-bit samples the block encoder takes.

#include <cmath>
#include <cstdint>

namespace quorvel {

// x * 32768 rounded to the nearest integer (ties to even, so that a value that
// came from a 16-bit sample returns to exactly that sample) and clamped to the
// 16-bit range: +1.0 and beyond become 32767. NaN becomes silence.
inline int16_t ToPcm16(double x) {
    const double scaled = x * 32768.0;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 32767.0)
        return 32767;
    if (scaled <= -32768.0)
        return -32768;
    return static_cast<int16_t>(std::nearbyint(scaled));
}

}  // namespace quorvel
