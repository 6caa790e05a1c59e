#pragma once
// Writes the composite signal: stereo frames of two 32-bit floats at 192000 Hz,
// both channels the same composite sample. Either as a float WAV file (RF64 for
// outputs of 4 GiB and more) or headerless, in the format of
// the live program's capture file "output.raw".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/encode/Options.h"

namespace quorvel {

class MpxWriter {
  public:
    // fd: an open, empty, seekable file, which stays owned by the caller.
    // name: how messages call the file. expectedFrames: the length the output
    // will have, 0 when unknown; it chooses between WAV and RF64.
    MpxWriter(int fd, OutputFormat format, const std::string& name, int64_t expectedFrames);
    ~MpxWriter();
    MpxWriter(const MpxWriter&) = delete;
    MpxWriter& operator=(const MpxWriter&) = delete;

    // frames: interleaved left/right pairs. Throws EncodeError on failure.
    void Write(const float* frames, size_t count);

    // Completes the header; throws EncodeError on failure.
    void Finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
