// Measured responses: a tone in, its level out, against the known figures of
// the two filters.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>

#include "signal/CutOffStage.h"
#include "tests/signal/SignalTestSupport.h"

namespace quorvel {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSettle = 20000;
constexpr double kAmplitude = 0.25;

double Decibels(double gain) {
    return 20.0 * std::log10(gain);
}

// The gain of a single-precision filter (one step per sample) at `frequency`:
// the tone's level in the output over its level in the input, measured by
// correlation over whole periods after the filter has settled.
// The shortest span of at least 1920 samples holding whole periods of an
// integral frequency.
int WholePeriodsWindow(int frequency) {
    const int period = kSampleRate / std::gcd(frequency, kSampleRate);
    return period * ((1920 + period - 1) / period);
}

template <class Step>
double MeasuredGain(int frequency, Step step) {
    const int window = WholePeriodsWindow(frequency);
    const double w = 2 * kPi * frequency / kSampleRate;
    const bool realOnly = frequency == 0 || frequency == kSampleRate / 2;
    std::complex<double> in = 0.0, out = 0.0;
    for (int n = 0; n < kSettle + window; ++n) {
        const float x = static_cast<float>(kAmplitude * std::cos(w * n + 0.3 * !realOnly));
        const float y = step(x);
        if (n >= kSettle) {
            const std::complex<double> turn = std::polar(1.0, -w * n);
            in += double(x) * turn;
            out += double(y) * turn;
        }
    }
    return std::abs(out) / std::abs(in);
}

class FilterResponse : public testing_support::SignalFixture {};

TEST_F(FilterResponse, CutOffIsTheTenPoleButterworthAt15kHz) {
    struct Case {
        int Frequency;
        double Decibels, Tolerance;
    };
    const Case cases[] = {{0, -0.07, 0.005},   {14000, -1.0, 0.05},  {15000, -3.0, 0.05},
                          {16000, -6.8, 0.05}, {19000, -21.6, 0.05}, {38000, -91, 1.0}};
    for (const Case& c : cases) {
        const TCutOffCoefficients coefficients = TCutOffCoefficients::Load(ChainParams);
        TCutOffHistory history;
        TCutOffNumerator numerator = TCutOffNumerator::Load(TCutOffFilter{}, history);
        TCutOffFeedback feedback = TCutOffFeedback::Load(TCutOffFilter{}, history);
        const double gain = MeasuredGain(c.Frequency, [&](float x) {
            const TLanes y =
                feedback.Process(numerator.Process(Lanes(x), coefficients), coefficients);
            EXPECT_EQ(y[0], y[1]);
            return static_cast<float>(y[0]);
        });
        EXPECT_NEAR(Decibels(gain), c.Decibels, c.Tolerance) << c.Frequency << " Hz";
    }
}

TEST_F(FilterResponse, PreEmphasisShelvesOfBothSets) {
    struct Case {
        TPreEmphasisSet Set;
        int Frequency;
        double Gain, Tolerance;
    };
    // +3 dB over DC: 0.5 * sqrt(2); 15 kHz: +15.0 dB and +16.4 dB over DC.
    const Case cases[] = {
        {psFifty, 0, 0.5, 1e-6},
        {psFifty, 19000, 3.323, 0.0005},
        {psFifty, 96000, 5.5, 1e-5},
        {psFifty, 2400, 0.7071, 0.003},
        {psFifty, 15000, 0.5 * std::pow(10, 15.0 / 20), 0.02},
        {psSeventyFive, 0, 0.5, 1e-6},
        {psSeventyFive, 19000, 3.737, 0.0005},
        {psSeventyFive, 96000, 5.016, 0.0005},
        {psSeventyFive, 1786, 0.7071, 0.003},
        {psSeventyFive, 15000, 0.5 * std::pow(10, 16.4 / 20), 0.02},
    };
    ChainParams.PreEmphasisOn = true;
    for (const Case& c : cases) {
        StorePreEmphasisSet(c.Set);
        PreEmphasis = {};
        const double gain = MeasuredGain(c.Frequency, [](float x) {
            float left = x, right = x;
            ApplyPreEmphasis(left, right);
            EXPECT_EQ(left, right);
            return left;
        });
        EXPECT_NEAR(gain, c.Gain, c.Tolerance)
            << "set " << int(c.Set) << ", " << c.Frequency << " Hz";
    }
}

}  // namespace
}  // namespace quorvel
