#pragma once
// The block encoder: one recorded input buffer (stereo 16-bit, 192 kHz) in,
// NumSam frames of FM-stereo multiplex out (stereo 32-bit float, both channels
// the same composite sample).
//
// It runs on a device notification thread under the pump's lock: it allocates
// nothing, takes no lock of its own and makes no system call.

#include <atomic>
#include <cstdint>

namespace quorvel {

// Frames per output buffer of the running stream (38 .. 38400, 9600 by default);
// set by the engine when it builds its rings, read by the encoder at every call.
extern std::atomic<uint32_t> NumSam;

// The correction a slot's next pass through the encoder applies.
enum TCorrectionKind : uint8_t { ckNone = 0, ckDrop = 1, ckInsert = 2 };

struct TPreEmphasisChannel {
    float PrevIn = 0.0f;   // k * x of the previous step
    float CurIn = 0.0f;    // k * x of the current step
    float PrevOut = 0.0f;  // differentiator output of the previous step
    float CurOut = 0.0f;   // differentiator output of the current step
};
struct TPreEmphasis {
    TPreEmphasisChannel Left, Right;
};

struct TCutOffChannel {
    float XHistory[11] = {};  // index 10 the newest, 0 the oldest
    float YHistory[11] = {};
};
struct TCutOffFilter {
    TCutOffChannel Left, Right;
};

// Filter states: zero at program start, never cleared, carried across buffers,
// streams and periods in which their stage is off.
extern TPreEmphasis PreEmphasis;
extern TCutOffFilter CutOffFilter;

// Encodes NumSam output frames from `input`, which holds `inputFrames` frames.
// kind/step: the slot's correction (any kind but ckDrop and ckInsert is ckNone).
// Never reads before input[0] nor at or beyond frame `inputFrames`.
void EncodeBlock(const int16_t* input, float* output, uint8_t kind, uint32_t step,
                 uint32_t inputFrames);

// The number of input frames EncodeBlock consumes for this NumSam, correction and
// number of frames available; the engine uses it to account for every frame.
uint32_t InputFramesConsumed(uint32_t numSam, uint8_t kind, uint32_t step, uint32_t inputFrames);

// Filters a (left, right) pair through PreEmphasis in place; nothing while
// PreEmphasisOn is false.
void ApplyPreEmphasis(float& left, float& right);

}  // namespace quorvel
