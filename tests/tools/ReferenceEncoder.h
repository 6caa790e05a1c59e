#pragma once
// The expected output of the tool, made by calling the block encoder directly
// on 16-bit stereo samples at 192000 Hz, from program-start state.

#include <cstdint>
#include <vector>

#include "signal/ChainParams.h"

namespace quorvel::test {

struct ChainSettings {
    bool PreEmphasisOn = true;
    TPreEmphasisSet Set = psFifty;
    bool ClipperOn = true;
    bool CutOffOn = true;
    int Level38kPosition = 1000;
};

// Interleaved stereo floats, as many frames as `stereo` holds; the encoder runs
// in blocks of 9600 frames, the last one filled up with silence.
std::vector<float> EncodeDirectly(const std::vector<int16_t>& stereo,
                                  const ChainSettings& settings);

}  // namespace quorvel::test
