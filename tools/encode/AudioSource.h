#pragma once
// An audio file read as the block encoder wants it: stereo 16-bit frames at
// 192000 Hz. Reads anything libsndfile reads (WAV, FLAC, AIFF, ...; any sample
// format), mono or stereo at any rate; other rates go through the resampler,
// mono goes to both channels. The file is streamed, never held whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

constexpr int kEncodeRate = 192000;
// Lower rates are refused: nothing below is audio, and a rate of a few hertz
// (a damaged header) would make every input frame thousands of output frames.
constexpr int kLowestInputRate = 1000;

class AudioSource {
  public:
    // Throws EncodeError with a one-line message when the file cannot be used.
    explicit AudioSource(const std::string& path);
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    const std::string& Path() const;
    int Channels() const;
    int SampleRate() const;
    // Length the header announces, in frames at 192000 Hz (for progress only).
    int64_t AnnouncedFrames() const;

    // Fills `stereo` with up to `frames` interleaved frames; fewer only at the
    // end, 0 once the file is done. The total is the input's length at
    // 192000 Hz: the source frame count scaled by 192000 / rate, rounded.
    // Memory stays bounded by a fixed chunk whatever the file's rate.
    size_t Read(int16_t* stereo, size_t frames);

    // What the reading found wrong with the file, though it could be encoded:
    // the file holds less audio than its header announces (known from the open
    // for a data chunk cut short, otherwise once the file has been read), and
    // the samples read so far that were NaN or infinite.
    bool CutShort() const;
    int64_t NonFiniteSamples() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
