// The carriers as the encoder sends them, for each way of building the
// tables: read back from EncodeBlock's output over a whole second of the
// tables. The exact-period carriers keep the pilot's amplitude to the last bit,
// hold the subcarrier at twice the pilot's phase (their zero crossings
// coincide) and reach the separation a balanced stereo signal allows; the
// recurrence's drift shows in each measurement, which proves it can see one.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

#include "tests/signal/SignalTestSupport.h"
#include "tests/tools/MpxDecoder.h"

namespace quorvel {
namespace {

using testing_support::Bits;

constexpr uint32_t kBlockFrames = 9600;
constexpr double kRate = 192000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kPeriodFrames = 192;  // 19 pilot cycles, 38 subcarrier cycles
// One second of the tables and one period more: the wrap is crossed once.
constexpr size_t kFrames = kCarrierTableLength + 2 * kBlockFrames;

struct TPrecisionCase {
    const char* Name;
    TCarrierPrecision Precision;
    bool Exact;  // what the measurements must show
};

void PrintTo(const TPrecisionCase& c, std::ostream* os) {
    *os << c.Name;
}

class PreciseCarriers : public testing_support::SignalFixture,
                        public ::testing::WithParamInterface<TPrecisionCase> {
  protected:
    void SetUp() override {
        SignalFixture::SetUp();
        ReleaseCarrierTables();
        BuildCarrierTables(GetParam().Precision);
        ResetEncoderState();
        NumSam = kBlockFrames;
    }

    void TearDown() override {
        ReleaseCarrierTables();
        BuildCarrierTables();
        ResetEncoderState();
    }

    // The composite of a constant input frame, or of a left-only tone when
    // toneAmplitude is set, buffer by buffer from the encoder's start state.
    static std::vector<float> Encode(int16_t left, int16_t right, double toneAmplitude = 0.0) {
        ResetEncoderState();
        std::vector<float> composite;
        std::vector<int16_t> input(2 * kBlockFrames);
        std::vector<float> output(2 * kBlockFrames);
        for (size_t first = 0; first < kFrames; first += kBlockFrames) {
            for (uint32_t i = 0; i < kBlockFrames; ++i) {
                int16_t l = left;
                if (toneAmplitude > 0.0)
                    l = static_cast<int16_t>(std::lround(
                        32767.0 * toneAmplitude * std::sin(kTwoPi * 1000.0 * (first + i) / kRate)));
                input[2 * i] = l;
                input[2 * i + 1] = right;
            }
            EncodeBlock(input.data(), output.data(), ckNone, 0, kBlockFrames);
            for (uint32_t i = 0; i < kBlockFrames; ++i) composite.push_back(output[2 * i]);
        }
        return composite;
    }

    // Complex amplitude of `cycles` cycles in period p: an exact DFT bin.
    static std::complex<double> Bin(const std::vector<double>& x, size_t p, int cycles) {
        std::complex<double> sum = 0.0;
        for (int n = 0; n < kPeriodFrames; ++n) {
            sum += x[p * kPeriodFrames + n] *
                   std::polar(1.0, -kTwoPi * cycles * n / static_cast<double>(kPeriodFrames));
        }
        return 2.0 * sum / static_cast<double>(kPeriodFrames);
    }
};

TEST_P(PreciseCarriers, PilotAmplitudeOverAWholeSecond) {
    // Silence: the composite is the pilot alone, as the tables hold it.
    const std::vector<float> pilot = Encode(0, 0);
    size_t differingPeriods = 0;
    float firstPeak = 0.0f, lastPeak = 0.0f;
    const size_t periods = kCarrierTableLength / kPeriodFrames;
    for (size_t p = 0; p < periods; ++p) {
        float peak = 0.0f;
        bool same = true;
        for (int n = 0; n < kPeriodFrames; ++n) {
            const float v = pilot[p * kPeriodFrames + n];
            peak = std::max(peak, std::fabs(v));
            same &= Bits(v) == Bits(pilot[n]);
        }
        differingPeriods += same ? 0 : 1;
        if (p == 0)
            firstPeak = peak;
        lastPeak = peak;
    }
    std::printf("%s: pilot peak %.7f in the first period of the second, %.7f in the last; "
                "%zu of %zu periods differ from the first\n",
                GetParam().Name, firstPeak, lastPeak, differingPeriods, periods);
    if (GetParam().Exact) {
        EXPECT_EQ(differingPeriods, 0u) << "every period bit for bit the first";
        EXPECT_NEAR(firstPeak, 0.08f, 0.08f * 1e-6);
        // The second after the wrap is the same again.
        for (size_t n = kCarrierTableLength; n < pilot.size(); ++n)
            ASSERT_EQ(Bits(pilot[n]), Bits(pilot[n % kPeriodFrames])) << n;
    } else {
        EXPECT_GT(firstPeak - lastPeak, 0.0003f) << "the recurrence's known fall";
    }
}

TEST_P(PreciseCarriers, SubcarrierCrossesZeroWithThePilot) {
    // A constant difference signal: the composite less the pilot alone is the
    // subcarrier, scaled.
    const std::vector<float> pilotOnly = Encode(0, 0);
    const std::vector<float> withDifference = Encode(16384, -16384);
    std::vector<double> pilot(pilotOnly.begin(), pilotOnly.end()), subcarrier(pilot.size());
    for (size_t n = 0; n < subcarrier.size(); ++n)
        subcarrier[n] = static_cast<double>(withDifference[n]) - pilotOnly[n];

    // Per period: the subcarrier's phase less twice the pilot's, as sines.
    // Zero where their zero crossings coincide.
    double worstDegrees = 0.0, lowestSub = 1e9, highestSub = 0.0;
    for (size_t p = 0; p < kCarrierTableLength / kPeriodFrames; ++p) {
        const std::complex<double> p19 = Bin(pilot, p, 19), s38 = Bin(subcarrier, p, 38);
        const double pilotSine = std::arg(p19) + std::numbers::pi / 2;
        const double subSine = std::arg(s38) + std::numbers::pi / 2;
        double error = std::remainder(subSine - 2.0 * pilotSine, kTwoPi);
        worstDegrees = std::max(worstDegrees, std::fabs(error) * 180.0 / std::numbers::pi);
        lowestSub = std::min(lowestSub, std::abs(s38));
        highestSub = std::max(highestSub, std::abs(s38));
    }
    const double subSpreadDb = 20.0 * std::log10(highestSub / lowestSub);
    std::printf("%s: subcarrier off twice the pilot's phase by at most %.6f degrees; its "
                "amplitude spread %.6f dB over the second\n",
                GetParam().Name, worstDegrees, subSpreadDb);
    if (GetParam().Exact) {
        EXPECT_LT(worstDegrees, 1e-4);
        EXPECT_LT(subSpreadDb, 1e-5);
    } else {
        EXPECT_GT(worstDegrees, 0.05);
    }
}

TEST_P(PreciseCarriers, SeparationAtTheBalancedLevel) {
    // 86 % balances the difference signal with the mono sum; no pre-emphasis.
    ChainParams.Level38k = Level38kFromPosition(860);
    const std::vector<float> composite = Encode(0, 0, 0.5);
    const test::DecodedStereo decoded = test::DecodeMpx(composite, kRate);
    const size_t begin = static_cast<size_t>(kRate / 10), count = static_cast<size_t>(kRate);
    const double left = test::ToneAmplitude(decoded.Left, kRate, 1000.0, begin, count);
    const double right = test::ToneAmplitude(decoded.Right, kRate, 1000.0, begin, count);
    const double separationDb = 20.0 * std::log10(left / right);
    std::printf("%s: separation %.1f dB at 86 %%, 1 kHz on the left, pre-emphasis off\n",
                GetParam().Name, separationDb);
    RecordProperty("separation_db", std::to_string(separationDb));
    if (GetParam().Exact) {
        EXPECT_GE(separationDb, 85.0);
    } else {
        EXPECT_LT(separationDb, 85.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreciseCarriers,
    ::testing::Values(TPrecisionCase{"Recurrence", TCarrierPrecision::Recurrence, false},
                      TPrecisionCase{"ExactPeriod", TCarrierPrecision::ExactPeriod, true}),
    [](const ::testing::TestParamInfo<TPrecisionCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace quorvel
