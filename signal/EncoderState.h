#pragma once
// Encoder state beyond the two filters, and a way to clear it all.

#include <cstdint>

namespace quorvel {

// The last input frame consumed by the previous EncodeBlock call: the frame that
// precedes the next block's first frame in the stream. An insert on the first
// frame of a block averages with it. Zero at program start.
struct TInputFrame {
    int16_t Left = 0;
    int16_t Right = 0;
};
extern TInputFrame PreviousInputFrame;

// For tests and tools only: sets the filter states and the previous frame to
// zero, the RDS stage to its start and puts the carrier cursors where program start has them (the next
// frame takes entry 0). The program itself never clears the encoder's state.
void ResetEncoderState();

}  // namespace quorvel
