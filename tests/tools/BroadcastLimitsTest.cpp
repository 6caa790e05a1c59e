// The protection filter and peak control, measured on quorvel-encode's output
// as a user makes it: programme files in, multiplex files out, read with the
// tests' own band-power meter, tone meter and RDS receiver.
//
// The audio's share of a multiplex is the multiplex minus the one the same
// settings make from silence: pilot and RDS are the same in both (the encoder
// starts from the same state in every run), so what is left is what the audio
// put there, clipping of the whole composite included.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/rds/RdsDecoder.h"
#include "tests/tools/BandPower.h"
#include "tests/tools/MpxDecoder.h"
#include "tests/tools/TestAudioFiles.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

constexpr int kRate = 192000;  // programmes at the multiplex rate: no resampler in the way
constexpr size_t kFrames = 4 * kRate;

// --- programmes -------------------------------------------------------------

int16_t FullScale(double v) {
    return static_cast<int16_t>(std::clamp(std::lround(v * 32767.0), -32768L, 32767L));
}

// Full-scale pink noise, left and right independent: white noise through
// Paul Kellet's three-pole approximation of a -3 dB/octave slope, scaled so
// that its largest sample is full scale.
std::vector<int16_t> PinkNoise(size_t frames) {
    std::mt19937 random(7);
    std::normal_distribution<double> white;
    std::vector<double> pink(2 * frames);
    for (int side = 0; side < 2; ++side) {
        double b0 = 0, b1 = 0, b2 = 0;
        for (size_t i = 0; i < frames; ++i) {
            const double w = white(random);
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            pink[2 * i + side] = b0 + b1 + b2 + w * 0.1848;
        }
    }
    const double peak = *std::max_element(pink.begin(), pink.end(),
                                          [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    std::vector<int16_t> samples(2 * frames);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = FullScale(pink[i] / std::fabs(peak));
    return samples;
}

std::vector<int16_t> MonoWhiteNoise(size_t frames) {
    std::vector<int16_t> samples = StereoNoise(frames, 11);
    for (size_t i = 0; i < frames; ++i) samples[2 * i + 1] = samples[2 * i];
    return samples;
}

// Full-scale square waves, 440 Hz left and 1 kHz right.
std::vector<int16_t> SquareWaves(size_t frames) {
    std::vector<int16_t> samples(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        samples[2 * i] = (i * 440 * 2 / kRate) % 2 == 0 ? 32767 : -32768;
        samples[2 * i + 1] = (i * 1000 * 2 / kRate) % 2 == 0 ? 32767 : -32768;
    }
    return samples;
}

// Thirty tones from 100 Hz to 15 kHz with random phases on each side, scaled
// so that the largest sample is full scale.
std::vector<int16_t> Multitone(size_t frames) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    std::vector<double> sum(2 * frames, 0.0);
    for (int tone = 0; tone < 30; ++tone) {
        const double hz = 100.0 * std::pow(150.0, tone / 29.0);
        for (int side = 0; side < 2; ++side) {
            const double start = phase(random);
            for (size_t i = 0; i < frames; ++i)
                sum[2 * i + side] += std::sin(2.0 * std::numbers::pi * hz * i / kRate + start);
        }
    }
    double peak = 0.0;
    for (double v : sum) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> samples(2 * frames);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = FullScale(sum[i] / peak);
    return samples;
}

// Silence and full-scale white noise taking turns every quarter of a second:
// the limiter meets a full-scale edge with its gain at rest.
std::vector<int16_t> SilenceToFullScale(size_t frames) {
    std::vector<int16_t> samples = StereoNoise(frames, 5);
    for (size_t i = 0; i < frames; ++i)
        if ((i / (kRate / 4)) % 2 == 0)
            samples[2 * i] = samples[2 * i + 1] = 0;
    return samples;
}

struct Programme {
    const char* Name;
    std::function<std::vector<int16_t>(size_t)> Make;
};

const std::vector<Programme>& Programmes() {
    static const std::vector<Programme> programmes = {
        {"white noise", [](size_t n) { return StereoNoise(n, 1); }},
        {"pink noise", PinkNoise},
        {"mono white noise", MonoWhiteNoise},
        {"square waves", SquareWaves},
        {"multitone", Multitone},
        {"silence to full scale", SilenceToFullScale},
    };
    return programmes;
}

// --- the encoder as a user runs it -------------------------------------------

class BroadcastLimits : public testing::Test {
  protected:
    TempFolder folder_;

    // One channel of the multiplex quorvel-encode makes from `samples`.
    std::vector<double> Encode(const std::vector<int16_t>& samples,
                               const std::vector<std::string>& options) {
        const std::string in = folder_.File("programme.wav"), out = folder_.File("mpx.wav");
        WritePcm16File(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, samples);
        std::vector<std::string> args{in, out};
        args.insert(args.end(), options.begin(), options.end());
        const ToolResult r = RunEncoder(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        const std::vector<float> mpx = Channel(ReadFloatFile(out).Samples, 0);
        return std::vector<double>(mpx.begin(), mpx.end());
    }

    std::vector<double> Silence(const std::vector<std::string>& options) {
        return Encode(std::vector<int16_t>(2 * kFrames, 0), options);
    }
};

std::vector<double> Minus(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> d(a.size());
    for (size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
    return d;
}

double Peak(const std::vector<double>& v) {
    double peak = 0.0;
    for (double x : v) peak = std::max(peak, std::fabs(x));
    return peak;
}

double Rms(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x * x;
    return std::sqrt(sum / v.size());
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kRdsAt4 = {"--rds-pi", "C201", "--rds-ps", "QUORVEL"};

// What the audio leaves in the pilot's and RDS's bands, against the pilot's
// and RDS's own power (both measured on the multiplex of silence).
struct BandFigures {
    double PilotBandDb;  // audio in 18.5 .. 19.5 kHz against the pilot
    double RdsBandDb;    // audio in 57 +- 2.4 kHz against RDS at 4 %
    double AboveDb;      // audio above 61 kHz against the pilot
};

BandFigures MeasureBands(const std::vector<double>& mpx, const std::vector<double>& silence) {
    const std::vector<double> audio = Minus(mpx, silence);
    const double pilot = BandPower(silence, kRate, 18500.0, 19500.0);
    const double rds = BandPower(silence, kRate, 54600.0, 59400.0);
    return {DecibelsOf(BandPower(audio, kRate, 18500.0, 19500.0), pilot),
            DecibelsOf(BandPower(audio, kRate, 54600.0, 59400.0), rds),
            DecibelsOf(BandPower(audio, kRate, 61000.0, 96000.0), pilot)};
}

// --- the protection filter ---------------------------------------------------

// The filter alone (every other stage off), tone by tone against the same
// tone without it: flat to 15 kHz, and steep beyond.
TEST_F(BroadcastLimits, ProtectionFilterIsFlatTo15kHzAndSteepAbove) {
    struct ToneCase {
        double Hz;
        double LowestDb, HighestDb;
    };
    const std::vector<ToneCase> cases = {
        {100.0, -0.5, 0.5},    {1000.0, -0.5, 0.5},   {5000.0, -0.5, 0.5},
        {10000.0, -0.5, 0.5},  {14000.0, -0.5, 0.5},  {15000.0, -0.5, 0.5},
        {16500.0, -300, -60},  {19000.0, -300, -60},  {21400.0, -300, -60},
    };
    const std::vector<std::string> plain = {"--no-preemphasis", "--no-clipper", "--no-cutoff"};
    const std::vector<double> silence = Silence(plain);
    for (const ToneCase& c : cases) {
        // Left only: the tone stands in the mono sum at c.Hz and, for the
        // 19 kHz case, away from the pilot in the difference signal's sidebands.
        const std::vector<int16_t> tone = StereoTone(kFrames / 4, kRate, c.Hz, 0.3, 0.0, 0.0);
        auto level = [&](const std::vector<std::string>& options) {
            const std::vector<double> mpx = Encode(tone, options);
            const std::vector<double> audio =
                Minus(mpx, std::vector<double>(silence.begin(), silence.begin() + mpx.size()));
            // Past the filter's settling; a whole number of periods is not needed
            // through the Hann window.
            return ToneAmplitude(audio, kRate, c.Hz, kRate / 10, kRate / 10);
        };
        const double gainDb = 20.0 * std::log10(level(With(plain, {"--protection-filter"})) /
                                                level(plain));
        EXPECT_GE(gainDb, c.LowestDb) << c.Hz << " Hz";
        EXPECT_LE(gainDb, c.HighestDb) << c.Hz << " Hz";
        std::printf("protection filter at %6.0f Hz: %8.2f dB\n", c.Hz, gainDb);
    }
}

// The worst case: full-scale noise, independent on left and right,
// through the default chain (pre-emphasis, clipper, cut-off on).
TEST_F(BroadcastLimits, ProtectionFilterKeepsPilotAndRdsBandsClearOfNoise) {
    const std::vector<double> silence = Silence(kRdsAt4);
    const std::vector<double> filteredSilence = Silence(With(kRdsAt4, {"--protection-filter"}));
    for (const Programme& p : {Programmes()[0], Programmes()[1]}) {
        const std::vector<int16_t> noise = p.Make(kFrames);
        const BandFigures before = MeasureBands(Encode(noise, kRdsAt4), silence);
        const BandFigures after =
            MeasureBands(Encode(noise, With(kRdsAt4, {"--protection-filter"})), filteredSilence);
        std::printf("%-11s pilot band %6.1f -> %6.1f dB, RDS band %6.1f -> %6.1f dB\n", p.Name,
                    before.PilotBandDb, after.PilotBandDb, before.RdsBandDb, after.RdsBandDb);
        EXPECT_LE(after.PilotBandDb, -60.0) << p.Name;
        EXPECT_LE(after.RdsBandDb, -40.0) << p.Name;
    }
}

// RDS at half its usual level under full-scale noise: every block received.
TEST_F(BroadcastLimits, RdsAtTwoPercentUnderNoiseHasNoBadBlock) {
    const std::vector<int16_t> noise = StereoNoise(kFrames, 1);
    const std::vector<std::string> rds = With(kRdsAt4, {"--rds-level", "2"});
    const std::vector<double> before = Encode(noise, rds);
    const std::vector<double> after = Encode(noise, With(rds, {"--protection-filter"}));
    const std::vector<float> b(before.begin(), before.end()), a(after.begin(), after.end());
    const TRdsDecoded withoutFilter = DecodeRds(b), withFilter = DecodeRds(a);
    std::printf("RDS at 2 %% under white noise: %zu -> %zu bad of %zu -> %zu blocks\n",
                withoutFilter.BadBlocks, withFilter.BadBlocks,
                withoutFilter.BadBlocks + withoutFilter.GoodBlocks,
                withFilter.BadBlocks + withFilter.GoodBlocks);
    EXPECT_TRUE(withFilter.Synchronised);
    EXPECT_EQ(withFilter.BadBlocks, 0u);
    EXPECT_GT(withFilter.GoodBlocks, 40u * 3);
}

// --- peak control --------------------------------------------------------------

// Every programme with both stages on: the composite stays at or below 100 %
// with no sample held at the limit, the pilot keeps its level, RDS arrives
// whole, and the audio keeps out of the protected bands. The chain runs
// without its clipper, so the pre-emphasis lifts the programmes' highs up to
// 5.5 times: far more than the room there is.
TEST_F(BroadcastLimits, PeakControlKeepsTheCompositeWithinFullScale) {
    const std::vector<std::string> chain = With(kRdsAt4, {"--no-clipper"});
    const std::vector<std::string> both = With(chain, {"--protection-filter", "--peak-control"});
    const std::vector<std::string> filterOnly = With(chain, {"--protection-filter"});
    const std::vector<double> silence = Silence(both);
    const double pilotAlone = ToneAmplitude(silence, kRate, 19000.0, 0, kFrames);
    for (const Programme& p : Programmes()) {
        SCOPED_TRACE(p.Name);
        const std::vector<int16_t> programme = p.Make(kFrames);
        const std::vector<double> unlimited = Encode(programme, filterOnly);
        const std::vector<double> mpx = Encode(programme, both);

        const double peak = Peak(mpx);
        const size_t atLimit = std::count_if(mpx.begin(), mpx.end(),
                                             [](double x) { return std::fabs(x) >= 1.0; });
        const size_t atLimitBefore = std::count_if(
            unlimited.begin(), unlimited.end(), [](double x) { return std::fabs(x) >= 1.0; });
        EXPECT_LE(peak, 1.0);
        EXPECT_EQ(atLimit, 0u);

        const double pilot = ToneAmplitude(mpx, kRate, 19000.0, 0, kFrames);
        EXPECT_NEAR(20.0 * std::log10(pilot / pilotAlone), 0.0, 0.05);
        const PilotEstimate located = LocatePilot(std::vector<float>(mpx.begin(), mpx.end()), kRate);
        EXPECT_NEAR(located.FrequencyHz, 19000.0, 1.0);

        const BandFigures bands = MeasureBands(mpx, silence);
        EXPECT_LE(bands.PilotBandDb, -60.0);
        EXPECT_LE(bands.RdsBandDb, -40.0);
        EXPECT_LE(bands.AboveDb, -80.0);

        const std::vector<float> received(mpx.begin(), mpx.end());
        const TRdsDecoded rds = DecodeRds(received);
        EXPECT_TRUE(rds.Synchronised);
        EXPECT_EQ(rds.BadBlocks, 0u);

        // What it costs: the audio's level against the same programme unlimited.
        const double costDb = 20.0 * std::log10(Rms(Minus(mpx, silence)) /
                                                 Rms(Minus(unlimited, silence)));
        std::printf("%-21s peak %.4f (before: %zu samples at the limit), pilot band %6.1f dB, "
                    "RDS band %6.1f dB, above 61 kHz %6.1f dB, %zu bad blocks, loudness %+.1f dB\n",
                    p.Name, peak, atLimitBefore, bands.PilotBandDb, bands.RdsBandDb, bands.AboveDb,
                    rds.BadBlocks, costDb);
    }
}

}  // namespace
}  // namespace quorvel::test
