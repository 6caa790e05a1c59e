// The multiplex power limiter (ITU-R BS.412), judged on quorvel-encode's
// output as a user makes it: the multiplex power of every 60-s window of the
// output, measured here from the samples (the mean square of the whole
// composite, pilot and RDS included, against a sine of peak 19/75 of full
// scale), for dense programme 6 dB over the threshold.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/MpxPower.h"
#include "tests/tools/TestAudioFiles.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

constexpr int kProgrammeRate = 48000;  // resampled to the multiplex's 192 kHz by the tool
constexpr int kMpxRate = 192000;

// --- programmes -------------------------------------------------------------

int16_t FullScale(double v) {
    return static_cast<int16_t>(std::clamp(std::lround(v * 32767.0), -32768L, 32767L));
}

// What a station's processing makes of music: chords of harmonic tones that
// change every half second and swell with a beat, driven 12 dB into a hard
// limit at full scale, so the programme is loud and dense at every moment.
std::vector<int16_t> ProcessedProgramme(size_t frames) {
    std::mt19937 random(21);
    std::uniform_real_distribution<double> root(80.0, 400.0), phase(0.0, 2 * std::numbers::pi);
    std::normal_distribution<double> hiss(0.0, 0.05);
    std::vector<int16_t> samples(2 * frames);
    const size_t chordFrames = kProgrammeRate / 2;
    for (size_t start = 0; start < frames; start += chordFrames) {
        double hz[2][3], phases[2][3];
        for (int side = 0; side < 2; ++side)
            for (int note = 0; note < 3; ++note) {
                hz[side][note] = root(random);
                phases[side][note] = phase(random);
            }
        for (size_t i = start; i < std::min(frames, start + chordFrames); ++i) {
            const double t = double(i) / kProgrammeRate;
            const double beat = 0.6 + 0.4 * std::fabs(std::sin(std::numbers::pi * 2.0 * t));
            for (int side = 0; side < 2; ++side) {
                double v = 0.0;
                for (int note = 0; note < 3; ++note)
                    for (int harmonic = 1; harmonic <= 8; ++harmonic)
                        v += std::sin(2 * std::numbers::pi * hz[side][note] * harmonic * t +
                                      phases[side][note] * harmonic) /
                             harmonic;
                v = 4.0 * beat * (v / 4.0 + hiss(random));
                samples[2 * i + side] = FullScale(std::clamp(v, -1.0, 1.0));
            }
        }
    }
    return samples;
}

// A quiet passage of 20 s (the processed programme 20 dB down), then the
// loud programme: the limiter's gain is at rest when the loud part begins.
std::vector<int16_t> QuietThenLoud(size_t frames) {
    std::vector<int16_t> samples = ProcessedProgramme(frames);
    for (size_t i = 0; i < std::min(2 * frames, 2 * 20 * size_t{kProgrammeRate}); ++i)
        samples[i] = static_cast<int16_t>(samples[i] / 10);
    return samples;
}

struct Programme {
    const char* Name;
    std::function<std::vector<int16_t>(size_t)> Make;
};

// --- the threshold -----------------------------------------------------------

double Highest(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

// The threshold 6 dB under the programme's power, to the 0.1 dB the option takes.
std::string ThresholdUnder(double programmeDbr) {
    const double threshold = std::floor((programmeDbr - 6.0) * 10.0) / 10.0;
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", threshold);
    return text;
}

// --- the encoder as a user runs it -------------------------------------------

class MpxPowerLimit : public testing::Test {
  protected:
    TempFolder folder_;

    void WriteProgramme(const std::vector<int16_t>& samples) {
        WritePcm16File(folder_.File("programme.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                       kProgrammeRate, 2, samples);
    }

    // The composite (one channel of the multiplex) quorvel-encode makes of
    // the programme written last.
    std::vector<float> Encode(const std::vector<std::string>& options) {
        const std::string out = folder_.File("mpx.raw");
        std::vector<std::string> args{folder_.File("programme.wav"), out, "--raw"};
        args.insert(args.end(), options.begin(), options.end());
        const ToolResult r = RunEncoder(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return Channel(ReadRawStereo(out), 0);
    }
};

const std::vector<std::string> kRds = {"--rds-pi", "C201", "--rds-ps", "QUORVEL"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 66 s of programme: six seconds' worth of 60-s windows, the first of them
// starting with the programme, before the limiter has heard any of it.
TEST_F(MpxPowerLimit, EveryMinuteOfTheOutputStaysAtTheThreshold) {
    const std::vector<Programme> programmes = {
        {"full-scale white noise", [](size_t n) { return StereoNoise(n, 3); }},
        {"processed programme", ProcessedProgramme},
        {"quiet 20 s, then processed programme", QuietThenLoud},
    };
    for (const Programme& programme : programmes) {
        SCOPED_TRACE(programme.Name);
        WriteProgramme(programme.Make(66 * size_t{kProgrammeRate}));
        const std::vector<double> before = WindowPowersDbr(Encode(kRds));
        const double programmeDbr = Highest(before);
        const std::string threshold = ThresholdUnder(programmeDbr);
        const std::vector<float> limited =
            Encode(With(kRds, {"--mpx-power-limit", "--mpx-power-threshold", threshold}));
        const std::vector<double> after = WindowPowersDbr(limited);
        const double limit = std::stod(threshold);
        std::printf("%s: every 60 s %.2f .. %.2f dBr without, %.2f .. %.2f dBr with the "
                    "threshold at %s dBr\n",
                    programme.Name, *std::min_element(before.begin(), before.end()), programmeDbr,
                    *std::min_element(after.begin(), after.end()), Highest(after),
                    threshold.c_str());
        EXPECT_LE(Highest(after), limit);
        // The limiter holds the power at the threshold, not far under it: the
        // last 40 s (loud in every programme) within 1 dB of it.
        const std::vector<float> loud(limited.end() - 40 * kMpxRate, limited.end());
        EXPECT_GT(PowerDbr(loud), limit - 1.0);
    }
}

// A programme under the threshold passes untouched: the limiter's gain stays
// at exactly 1, so the output is the one without the limiter, bit for bit.
TEST_F(MpxPowerLimit, ProgrammeUnderTheThresholdPassesBitForBit) {
    // 1 kHz on the left and 400 Hz on the right at half scale: about -2 dBr.
    WriteProgramme(StereoTone(3 * size_t{kProgrammeRate}, kProgrammeRate, 1000, 0.5, 400, 0.5));
    const std::vector<float> without = Encode(kRds);
    const std::vector<float> with =
        Encode(With(kRds, {"--mpx-power-limit", "--mpx-power-threshold", "0"}));
    EXPECT_LT(PowerDbr(without), -1.0) << "the programme is under the threshold";
    ASSERT_EQ(with.size(), without.size());
    EXPECT_TRUE(with == without);
}

}  // namespace
}  // namespace quorvel::test
