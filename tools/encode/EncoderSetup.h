#pragma once
// Puts the process-wide encoder state where the live program has it when its
// window has opened with the given settings and a stream has just started.

#include <cstdint>

#include "tools/encode/Options.h"

namespace quorvel {

// Frames per encoder call: the live program's buffer at its default size.
constexpr uint32_t kBlockFrames = 9600;

// Filter states zero, carrier tables freshly built (the first frame takes
// entry 0), the coefficient set stored, level and stage flags published,
// cut-off coefficients stored and readings restarted, NumSam = kBlockFrames.
void PrepareEncoder(const EncodeOptions& options);

// Frees the carrier tables.
void ReleaseEncoder();

}  // namespace quorvel
