// Stereo separation as a receiver sees it, measured on quorvel-encode's output
// with the test decoder: a tone on the left only, balanced level (86 %), no
// pre-emphasis. The carriers built by recurrence drift in amplitude across
// each second, which caps the separation; the exact-period carriers do not.
// RDS, on its own subcarrier at 57 kHz, must leave the pilot and the
// separation as they are.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/MpxDecoder.h"
#include "tests/tools/TestAudioFiles.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

constexpr int kToneRate = 48000;  // a studio rate: the file goes through the resampler
constexpr int kMpxRate = 192000;
constexpr double kToneHz = 1000.0, kToneAmplitude = 0.5;
constexpr double kWantedSeparationDb = 85.0;
// Beyond this no receiver tells separations apart (its own noise is far
// larger), and the decoder's reading there is rounding noise: the exact
// carriers read about 168 dB, and RDS's few components that land near the tone
// after demodulation read as 125 .. 140 dB.
constexpr double kSeparationFloorDb = 100.0;

double UpToTheFloor(double separationDb) {
    return std::min(separationDb, kSeparationFloorDb);
}

struct SeparationReading {
    PilotEstimate Pilot;
    double LeftLevel = 0.0;     // the tone where it belongs
    double SeparationDb = 0.0;  // the tone on the left against what reaches the right
};

class CarrierSeparation : public testing::Test {
  protected:
    TempFolder folder_;
    std::string tone_ = folder_.File("left-only.wav");

    void SetUp() override {
        // 1.2 s: the measurement spans most of a second of the carrier tables,
        // where the recurrence's drift shows in full.
        WritePcm16File(
            tone_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kToneRate, 2,
            StereoTone(kToneRate * 12 / 10, kToneRate, kToneHz, kToneAmplitude, 0.0, 0.0));
    }

    SeparationReading Measure(const std::vector<std::string>& extraOptions) {
        const std::string out = folder_.File("mpx.wav");
        std::vector<std::string> args{tone_, out, "--no-preemphasis", "--level38k", "86"};
        args.insert(args.end(), extraOptions.begin(), extraOptions.end());
        const ToolResult r = RunEncoder(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;

        const DecodedStereo decoded = DecodeMpx(Channel(ReadFloatFile(out).Samples, 0), kMpxRate);
        // 0.1 s to 1.1 s: past the start and the filters' settling, before the end.
        const size_t begin = kMpxRate / 10, count = kMpxRate;
        const double left = ToneAmplitude(decoded.Left, kMpxRate, kToneHz, begin, count);
        const double right = ToneAmplitude(decoded.Right, kMpxRate, kToneHz, begin, count);
        return {decoded.Pilot, left, 20.0 * std::log10(left / right)};
    }
};

TEST_F(CarrierSeparation, PreciseCarriersSeparateFarBeyondTheRecurrence) {
    const SeparationReading recurrence = Measure({});
    const SeparationReading precise = Measure({"--precise-carriers"});
    std::printf(
        "separation at 86 %%, 1 kHz left only: %.1f dB with the recurrence carriers, "
        "%.1f dB with --precise-carriers\n",
        recurrence.SeparationDb, precise.SeparationDb);
    RecordProperty("separation_recurrence_db", std::to_string(recurrence.SeparationDb));
    RecordProperty("separation_precise_db", std::to_string(precise.SeparationDb));

    EXPECT_GE(precise.SeparationDb, kWantedSeparationDb);
    // The decoder can tell the two apart: without the option the drift shows.
    EXPECT_LT(recurrence.SeparationDb, kWantedSeparationDb);
    EXPECT_NEAR(precise.LeftLevel, recurrence.LeftLevel, recurrence.LeftLevel * 1e-3)
        << "the tone keeps its level";
    EXPECT_NEAR(precise.Pilot.FrequencyHz, 19000.0, 0.05);
    EXPECT_NEAR(precise.Pilot.Amplitude, 0.08, 0.08 * 1e-4);
}

// RDS at the default and at the highest level, beside each kind of carrier.
TEST_F(CarrierSeparation, RdsLeavesPilotAndSeparationAsTheyAre) {
    const std::vector<std::vector<std::string>> carriers = {{}, {"--precise-carriers"}};
    for (const std::vector<std::string>& c : carriers) {
        SCOPED_TRACE(testing::PrintToString(c));
        const SeparationReading without = Measure(c);
        for (const char* level : {"4", "10"}) {
            SCOPED_TRACE(level);
            std::vector<std::string> options = c;
            options.insert(options.end(), {"--rds-pi", "C201", "--rds-ps", "QUORVEL", "--rds-rt",
                                           "Separation check", "--rds-level", level});
            const SeparationReading with = Measure(options);
            std::printf(
                "%s, RDS %s %%: pilot %.4f Hz %.5f %% (without RDS %.4f Hz %.5f %%); "
                "separation %.1f dB (without RDS %.1f dB)\n",
                c.empty() ? "recurrence" : "precise", level, with.Pilot.FrequencyHz,
                with.Pilot.Amplitude * 100.0, without.Pilot.FrequencyHz,
                without.Pilot.Amplitude * 100.0, with.SeparationDb, without.SeparationDb);
            EXPECT_NEAR(with.Pilot.FrequencyHz, without.Pilot.FrequencyHz, 0.01);
            EXPECT_NEAR(with.Pilot.Amplitude, without.Pilot.Amplitude, 0.08 * 1e-4);
            EXPECT_NEAR(with.LeftLevel, without.LeftLevel, without.LeftLevel * 1e-4);
            EXPECT_NEAR(UpToTheFloor(with.SeparationDb), UpToTheFloor(without.SeparationDb), 0.5);
        }
    }
}

}  // namespace
}  // namespace quorvel::test
