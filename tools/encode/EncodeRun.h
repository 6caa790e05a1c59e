#pragma once
// The encoding loop: blocks of kBlockFrames frames from the source through the
// block encoder into the writer.

#include <cstdint>
#include <functional>

namespace quorvel {

class AudioSource;
class MpxWriter;

struct EncodeSummary {
    int64_t Frames = 0;          // written, at 192000 Hz: the input's length
    float CompositePeak = 0.0f;  // largest composite magnitude before the limit
    uint16_t InputPeakLeft = 0;  // largest 16-bit input magnitude, 0 .. 32768
    uint16_t InputPeakRight = 0;
};

struct EncodeHooks {
    // Before each block, with the output frames before it (the block's position).
    std::function<void(int64_t position)> BlockStarts;
    std::function<void(int64_t framesDone)> Progress;
    std::function<bool()> Cancelled;  // checked after every block
};

// Expects PrepareEncoder to have run. The last block is filled up with silence
// and only the input's frames of it are written. Throws EncodeError when the
// source holds no audio, on any read or write failure, and when cancelled.
EncodeSummary EncodeStream(AudioSource& source, MpxWriter& writer, const EncodeHooks& hooks = {});

}  // namespace quorvel
