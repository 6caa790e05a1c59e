#include "tests/support/LowPass.h"

#include <cmath>
#include <numbers>

namespace quorvel::test {

std::vector<double> BlackmanLowPass(std::size_t taps, double cornerHz, double rate) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    std::vector<double> h(taps);
    const double fc = cornerHz / rate;
    const double mid = (taps - 1) / 2.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < taps; ++i) {
        const double k = i - mid;
        const double sinc = k == 0 ? 2.0 * fc : std::sin(kTwoPi * fc * k) / (std::numbers::pi * k);
        const double t = static_cast<double>(i) / (taps - 1);
        const double w = 0.42 - 0.5 * std::cos(kTwoPi * t) + 0.08 * std::cos(2 * kTwoPi * t);
        h[i] = sinc * w;
        sum += h[i];
    }
    for (double& v : h) v /= sum;
    return h;
}

}  // namespace quorvel::test
