// The finished check: an MPX file made by the tool from a test tone (1 kHz on
// the left only, 400 Hz on the right only) decodes, in an FM-stereo decoder
// written from the broadcast standard, to the expected pilot and stereo image.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "tests/tools/MpxDecoder.h"
#include "tests/tools/TestAudioFiles.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

constexpr int kToneRate = 48000;  // a common studio rate: the file goes through the resampler
constexpr int kMpxRate = 192000;
constexpr double kLeftHz = 1000.0, kRightHz = 400.0, kToneAmplitude = 0.5;
constexpr double kMonoFactor = 0.43;

double Decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

struct ImageReading {
    PilotEstimate Pilot;
    double LeftAtLeftHz, RightAtLeftHz;    // the 1 kHz tone in each decoded channel
    double RightAtRightHz, LeftAtRightHz;  // the 400 Hz tone in each decoded channel
};

class StereoDecode : public testing::Test {
  protected:
    TempFolder folder_;

    ImageReading EncodeAndDecode(const std::vector<std::string>& options) {
        const std::string in = folder_.File("tone.wav"), out = folder_.File("mpx.wav");
        if (!std::filesystem::exists(in)) {
            WritePcm16File(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kToneRate, 2,
                           StereoTone(kToneRate * 35 / 100, kToneRate, kLeftHz, kToneAmplitude,
                                      kRightHz, kToneAmplitude));
        }
        std::vector<std::string> args{in, out};
        args.insert(args.end(), options.begin(), options.end());
        const ToolResult r = RunEncoder(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;

        const DecodedStereo decoded = DecodeMpx(Channel(ReadFloatFile(out).Samples, 0), kMpxRate);
        // 0.1 s to 0.3 s: past the start of the tone and the filters' settling.
        const size_t begin = kMpxRate / 10, count = kMpxRate * 2 / 10;
        auto tone = [&](const std::vector<double>& ch, double hz) {
            return ToneAmplitude(ch, kMpxRate, hz, begin, count);
        };
        return {decoded.Pilot, tone(decoded.Left, kLeftHz), tone(decoded.Right, kLeftHz),
                tone(decoded.Right, kRightHz), tone(decoded.Left, kRightHz)};
    }
};

// At 86 % the difference signal has the mono factor's weight (0.43), the
// balance a standard receiver expects, so the channels separate cleanly.
TEST_F(StereoDecode, BalancedLevelGivesPilotAndCleanImage) {
    const ImageReading r = EncodeAndDecode({"--no-preemphasis", "--level38k", "86"});
    EXPECT_NEAR(r.Pilot.FrequencyHz, 19000.0, 0.5);
    EXPECT_NEAR(r.Pilot.Amplitude, 0.08, 0.08 * 0.01);

    const double expected = kMonoFactor * kToneAmplitude;
    EXPECT_NEAR(r.LeftAtLeftHz, expected, expected * 0.015);
    EXPECT_NEAR(r.RightAtRightHz, expected, expected * 0.015);
    const double leftSeparation = Decibels(r.LeftAtLeftHz / r.RightAtLeftHz);
    const double rightSeparation = Decibels(r.RightAtRightHz / r.LeftAtRightHz);
    EXPECT_GT(leftSeparation, 50.0);
    EXPECT_GT(rightSeparation, 50.0);

    RecordProperty("pilot_hz", std::to_string(r.Pilot.FrequencyHz));
    RecordProperty("pilot_percent", std::to_string(r.Pilot.Amplitude * 100.0));
    RecordProperty("separation_1k_db", std::to_string(leftSeparation));
    RecordProperty("separation_400_db", std::to_string(rightSeparation));
    std::printf(
        "pilot %.2f Hz at %.3f %% of full scale; separation %.1f dB (1 kHz, L into R), "
        "%.1f dB (400 Hz, R into L)\n",
        r.Pilot.FrequencyHz, r.Pilot.Amplitude * 100.0, leftSeparation, rightSeparation);
}

// At the default 100 % the difference signal is 0.5 against the mono 0.43: a
// standard receiver then hears (0.43 + 0.5) / 2 of a channel on its own side
// and (0.43 - 0.5) / 2 on the other, 22.5 dB apart.
TEST_F(StereoDecode, DefaultLevelGivesTheSeparationItsBalanceImplies) {
    const ImageReading r = EncodeAndDecode({"--no-preemphasis"});
    const double predicted = Decibels((kMonoFactor + 0.5) / (0.5 - kMonoFactor));
    const double leftSeparation = Decibels(r.LeftAtLeftHz / r.RightAtLeftHz);
    const double rightSeparation = Decibels(r.RightAtRightHz / r.LeftAtRightHz);
    EXPECT_NEAR(leftSeparation, predicted, 0.3);
    EXPECT_NEAR(rightSeparation, predicted, 0.3);
    EXPECT_NEAR(r.LeftAtLeftHz, (kMonoFactor + 0.5) / 2 * kToneAmplitude, 0.005);
    std::printf("default level: separation %.2f dB (1 kHz), %.2f dB (400 Hz), predicted %.2f dB\n",
                leftSeparation, rightSeparation, predicted);
}

// Pre-emphasis H(z) = 1/2 + k (1 - 1/z) / (1 - p/z): the decoded tones move by |H| at their
// frequency.
TEST_F(StereoDecode, PreEmphasisChangesToneLevelsByItsGain) {
    const ImageReading flat = EncodeAndDecode({"--no-preemphasis", "--level38k", "86"});
    struct Set {
        const char* Option;
        double Pole;
    };
    for (const Set& set : {Set{nullptr, 0.4f}, Set{"--75us", 0.55f}}) {
        SCOPED_TRACE(set.Pole);
        std::vector<std::string> options{"--level38k", "86"};
        if (set.Option != nullptr)
            options.push_back(set.Option);
        const ImageReading emphasised = EncodeAndDecode(options);
        auto gain = [&](double hz) {
            const std::complex<double> zInverse =
                std::polar(1.0, -2.0 * std::numbers::pi * hz / kMpxRate);
            return std::abs(0.5 + 3.5 * (1.0 - zInverse) / (1.0 - set.Pole * zInverse));
        };
        EXPECT_NEAR(emphasised.LeftAtLeftHz / flat.LeftAtLeftHz, gain(kLeftHz), 0.003);
        EXPECT_NEAR(emphasised.RightAtRightHz / flat.RightAtRightHz, gain(kRightHz), 0.003);
        std::printf("pre-emphasis p=%.2f: 1 kHz x%.4f (|H| %.4f), 400 Hz x%.4f (|H| %.4f)\n",
                    set.Pole, emphasised.LeftAtLeftHz / flat.LeftAtLeftHz, gain(kLeftHz),
                    emphasised.RightAtRightHz / flat.RightAtRightHz, gain(kRightHz));
    }
}

}  // namespace
}  // namespace quorvel::test
