/*
 * Makes test signals as interleaved samples, stores them as audio files, and reads files back as
 * floats to be measured. StereoTone and StereoNoise give 16-bit frames for WritePcm16File or
 * WriteAiffAtRate; Channel then picks one side out of what ReadFloatFile or ReadRawStereo
 * returned. Files go through libsndfile, except that the AIFF writer lays out its own bytes to
 * control the rate field and the raw reader decodes its own floats. A file libsndfile cannot open
 * ends in a std::runtime_error.
 */
#include "tests/tools/TestAudioFiles.h"

#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>

namespace quorvel::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    // mkdtemp overwrites the X's in place, so the pattern must be a writable string, and it holds
    // the real folder name only after the call.
    std::string pattern = (fs::temp_directory_path() / "quorvel-encode-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // With an error_code, remove_all reports a filesystem error instead of throwing, which in a
    // destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no particular order; sorting lets tests compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// The caller owns the returned handle and must sf_close it. There is no handle to ask after a
// failed open, hence sf_strerror(nullptr).
SNDFILE* OpenForWriting(const std::string& path, int format, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    return file;
}

}  // namespace

void WritePcm16File(const std::string& path, int format, int rate, int channels,
                    const std::vector<int16_t>& samples) {
    SNDFILE* file = OpenForWriting(path, format, rate, channels);
    // libsndfile counts frames, not samples: 9600 stereo samples are 4800 frames.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
    const int subtype = format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
        // libsndfile scales shorts into float files by 1/32767; x/32768 is the exact value.
        std::vector<double> values(samples.begin(), samples.end());
        // Dividing by a power of two loses nothing: -32768 becomes -1.0 and 16384 becomes 0.5.
        for (double& v : values) v /= 32768.0;
        sf_writef_double(file, values.data(), frames);
    } else {
        sf_writef_short(file, samples.data(), frames);
    }
    sf_close(file);
}

void WriteFloatWav(const std::string& path, int rate, int channels,
                   const std::vector<float>& samples) {
    SNDFILE* file = OpenForWriting(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(file);
}

namespace {

// Appends the low `count` bytes, highest first: 0x0102 with count 2 gives 01, then 02.
void PutBigEndian(std::string& bytes, uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The 80-bit extended float of AIFF: sign and 15-bit exponent, then a 64-bit
// mantissa with its leading 1 written out.
void PutExtended(std::string& bytes, double value) {
    // frexp returns a fraction in [0.5, 1), so scaling it by 2^64 sets the mantissa's top bit; the
    // format counts from 1.x, hence exponent - 1. For 48000 the exponent is 16, stored as 16398,
    // and the mantissa begins BB 80.
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);  // value = fraction * 2^exponent
    PutBigEndian(bytes, static_cast<uint64_t>(exponent - 1 + 16383), 2);
    PutBigEndian(bytes, static_cast<uint64_t>(std::ldexp(fraction, 64)), 8);
}

}  // namespace

void WriteAiffAtRate(const std::string& path, double rate, const std::vector<int16_t>& stereo) {
    const uint64_t frames = stereo.size() / 2;
    std::string common, sound;
    PutBigEndian(common, 2, 2);  // channels
    PutBigEndian(common, frames, 4);
    PutBigEndian(common, 16, 2);  // bits
    PutExtended(common, rate);
    PutBigEndian(sound, 0, 4);  // offset
    PutBigEndian(sound, 0, 4);  // block size
    for (int16_t sample : stereo) PutBigEndian(sound, static_cast<uint16_t>(sample), 2);

    // Each chunk's size precedes its content, so contents are built first. The FORM size leaves
    // out its own 8 header bytes: one stereo frame gives 4 + (8 + 18) + (8 + 12) = 50.
    std::string body = "AIFF";
    body += "COMM";
    PutBigEndian(body, common.size(), 4);
    body += common;
    body += "SSND";
    PutBigEndian(body, sound.size(), 4);
    body += sound;
    std::string file = "FORM";
    PutBigEndian(file, body.size(), 4);
    WriteTextFile(path, file + body);
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

FloatAudio ReadFloatFile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    FloatAudio audio;
    audio.Rate = info.samplerate;
    audio.Channels = info.channels;
    audio.Samples.resize(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(file, audio.Samples.data(), info.frames);
    // Keeps only the frames really read, in case the header promised more.
    audio.Samples.resize(static_cast<size_t>(got) * info.channels);
    sf_close(file);
    return audio;
}

std::vector<float> ReadRawStereo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() / 4);
    for (size_t i = 0; i < values.size(); ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
        // Assembled by shifts, the value does not depend on the host's byte order: 00 00 80 3f
        // gives 0x3f800000, which is 1.0f.
        const uint32_t bits = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24);
        std::memcpy(&values[i], &bits, 4);
    }
    return values;
}

// `channel` must be 0 for left or 1 for right.
std::vector<float> Channel(const std::vector<float>& stereo, int channel) {
    std::vector<float> one(stereo.size() / 2);
    for (size_t i = 0; i < one.size(); ++i) one[i] = stereo[2 * i + channel];
    return one;
}

std::vector<int16_t> StereoTone(size_t frames, int rate, double leftHz, double leftAmplitude,
                                double rightHz, double rightAmplitude) {
    std::vector<int16_t> samples(2 * frames);
    auto sample = [rate](double hz, double amplitude, size_t n) {
        if (hz == 0.0)
            return int16_t{0};
        const double x = amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate);
        // Scaling by 32767 keeps an amplitude of 1.0 within int16_t at both peaks.
        return static_cast<int16_t>(std::lround(x * 32767.0));
    };
    for (size_t n = 0; n < frames; ++n) {
        samples[2 * n] = sample(leftHz, leftAmplitude, n);
        samples[2 * n + 1] = sample(rightHz, rightAmplitude, n);
    }
    return samples;
}

std::vector<int16_t> StereoNoise(size_t frames, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<int16_t> samples(2 * frames);
    for (auto& s : samples) s = static_cast<int16_t>(value(random));
    // Random values might miss the extremes, so they are planted: the lowest on the left of frame
    // 0, the highest on the right of frame 1, which needs two frames.
    if (frames > 1) {
        samples[0] = -32768;
        samples[3] = 32767;
    }
    return samples;
}

}  // namespace quorvel::test
