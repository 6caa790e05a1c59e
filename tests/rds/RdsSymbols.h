#pragma once
// The first half of the RDS receiver: from the multiplex to one value per
// data bit. The 57 kHz carrier is the pilot's third harmonic, the symbol clock
// 16 pilot periods a bit; see RdsDecoder.h.

#include <cstddef>
#include <vector>

namespace quorvel::test {

struct TRdsSymbol {
    double Value;   // the biphase symbol: its first half less its second half
    size_t Sample;  // input sample where the bit starts
};

struct TRdsSymbols {
    std::vector<TRdsSymbol> Symbols;
    // The data channel's axis against the pilot's third harmonic; see
    // TRdsDecoded::CarrierPhaseDegrees.
    double CarrierPhaseDegrees = 0.0;
};

// `frames` samples at 192 kHz, taken every `stride` floats from `samples`.
TRdsSymbols ReadRdsSymbols(const float* samples, size_t frames, size_t stride);

}  // namespace quorvel::test
