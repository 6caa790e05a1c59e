#include "tests/tools/BandPower.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "tests/support/Fft.h"

namespace quorvel::test {

namespace {

// 8192 points: bins of 23.4 Hz at 192 kHz, narrow enough for the pilot's
// 1 kHz band and the RDS band's 4.8 kHz.
constexpr size_t kSegment = 8192;

}  // namespace

double BandPower(const std::vector<double>& signal, double rate, double lowHz, double highHz) {
    std::vector<double> window(kSegment);
    double windowPower = 0.0;
    for (size_t i = 0; i < kSegment; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kSegment);
        windowPower += window[i] * window[i];
    }
    const double binHz = rate / kSegment;
    const size_t firstBin = static_cast<size_t>(std::ceil(lowHz / binHz));
    const size_t lastBin = static_cast<size_t>(std::floor(highHz / binHz));

    double sum = 0.0;
    size_t segments = 0;
    std::vector<std::complex<double>> x(kSegment);
    for (size_t start = 0; start + kSegment <= signal.size(); start += kSegment / 2) {
        for (size_t i = 0; i < kSegment; ++i) x[i] = signal[start + i] * window[i];
        Fft(x);
        // One-sided: each bin but DC and Nyquist stands for its mirror too.
        for (size_t k = firstBin; k <= lastBin && k <= kSegment / 2; ++k) {
            const double twoSided = (k == 0 || k == kSegment / 2) ? 1.0 : 2.0;
            sum += twoSided * std::norm(x[k]) / (windowPower * kSegment);
        }
        ++segments;
    }
    return segments == 0 ? 0.0 : sum / segments;
}

double DecibelsOf(double a, double b) {
    return 10.0 * std::log10(a / b);
}

}  // namespace quorvel::test
