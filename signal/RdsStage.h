#pragma once
// The RDS subcarrier: groups as a bit stream at 1187.5 bit/s, differentially
// coded, each bit sent as a shaped biphase symbol, on the 57 kHz carrier that
// is the pilot's third harmonic. The encoder asks for one block of it at a
// time and adds it to the composite before the output limit.
//
// Timing: 1187.5 bit/s is 19000 / 16, so a bit lasts 16 pilot cycles, 3072/19
// frames: the bit clock is locked to the pilot and falls on the same pilot
// phase at every bit. Bit k begins at frame 3072 k / 19 of the stage's frame
// count, which advances with every encoded frame, RDS on or off.
//
// Shaping: each bit is a pair of impulses half a bit apart, of opposite sign,
// through the transmitter's half of the data-spectrum shaping,
// H(f) = cos(pi f td / 4) for f up to 2 / td (td the bit time), so the band
// stays within 57 +- 2.4 kHz. The impulse response is kept over +-3 bits
// under a window. Symbols overlap; each is added, scaled by its group's level
// and its sign, into a ring of future output from which the block is read.
// The 19 frame phases a bit can start at each have a table of their own.
//
// It runs in the encoder, on a notification thread: it allocates nothing,
// takes no lock and makes no system call. A group is built from a copy of the
// published content (see RdsParams.h) when the previous one has been sent;
// level and texts change only there, symbol by symbol, so a change makes no
// click. Switched off, it sends no new symbol and the ring runs out; from then
// on it adds nothing and the encoder's output is what it is without RDS.

#include <cstddef>
#include <cstdint>

#include "signal/RdsGroups.h"

namespace quorvel {

// The largest block the encoder is asked for (the buffer slider's end).
constexpr uint32_t kRdsMaxBlockFrames = 38400;

// The RDS samples of the next `frames` frames (1 .. kRdsMaxBlockFrames), whose
// first frame reads the carrier tables at `carrierIndex` (past the wrap), in a
// buffer of the stage's own that stays valid until the next call. Null while
// RDS is off and nothing is left to send; the frame count advances either way.
const float* RdsBlock(uint32_t frames, ptrdiff_t carrierIndex);

// Any thread: how many times a whole RadioText has gone out (its last
// segment sent), counting from the program's start; a control protocol's
// buffer of texts moves on by it.
uint32_t RdsTextsSent();

// For tests and tools: the stage as at program start (frame count 0, nothing
// sent, group sequence at its start).
void ResetRdsStage();

// The frames of one symbol's table (for tests).
uint32_t RdsSymbolFrames();
// The stage's frame count: every frame the encoder has made since the program
// started (or ResetEncoderState). The encoder's thread only; the stream engine
// notes it after each buffer to tell when a frame of that count plays.
uint64_t RdsStageFrame();

}  // namespace quorvel
