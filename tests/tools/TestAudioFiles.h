#pragma once
// Real audio files in a private temporary folder, written and read with
// libsndfile, and the test signals that go into them.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::test {

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const;

  private:
    std::string path_;
};

// Writes 16-bit samples (interleaved) into a file of any libsndfile format,
// e.g. SF_FORMAT_FLAC | SF_FORMAT_PCM_24; libsndfile widens them exactly.
void WritePcm16File(const std::string& path, int format, int rate, int channels,
                    const std::vector<int16_t>& samples);

// Writes float samples unscaled into a 32-bit float WAV file.
void WriteFloatWav(const std::string& path, int rate, int channels,
                   const std::vector<float>& samples);

// Writes a 16-bit stereo AIFF file whose header gives `rate` as it stands, also
// a rate no recorder would write (a few hertz, a fraction): AIFF keeps the rate
// as an 80-bit float, so a damaged header can say anything.
void WriteAiffAtRate(const std::string& path, double rate, const std::vector<int16_t>& stereo);

void WriteTextFile(const std::string& path, const std::string& text);

struct FloatAudio {
    int Rate = 0;
    int Channels = 0;
    std::vector<float> Samples;  // interleaved
    size_t Frames() const { return Channels == 0 ? 0 : Samples.size() / Channels; }
};

// Reads a float WAV file as stored, without any scaling.
FloatAudio ReadFloatFile(const std::string& path);

// Reads a headerless file of little-endian 32-bit float stereo frames.
std::vector<float> ReadRawStereo(const std::string& path);

// One channel of a stereo frame sequence.
std::vector<float> Channel(const std::vector<float>& stereo, int channel);

// Stereo 16-bit frames: a sine of amplitude (full scale 1.0) on each side; a
// frequency of 0 leaves that side silent.
std::vector<int16_t> StereoTone(size_t frames, int rate, double leftHz, double leftAmplitude,
                                double rightHz, double rightAmplitude);

// Deterministic full-range noise, stereo 16-bit, including both extremes.
std::vector<int16_t> StereoNoise(size_t frames, uint32_t seed);

}  // namespace quorvel::test
