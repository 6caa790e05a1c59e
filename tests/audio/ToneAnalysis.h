#pragma once
// Measures sine components of a recorded signal: the amplitude and phase of one
// frequency over a stretch of samples (a single-bin DFT). Over a whole number of
// periods of every frequency present, the other components do not leak in.

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace quorvel::test {

struct TTone {
    double Amplitude;
    double Phase;  // radians, of a cosine at the stretch's first sample
};

inline TTone MeasureTone(const std::vector<float>& signal, size_t first, size_t count,
                         double frequency, double rate = 192000.0) {
    std::complex<double> sum = 0;
    for (size_t n = 0; n < count; ++n) {
        const double angle = 2 * M_PI * frequency * static_cast<double>(n) / rate;
        sum += static_cast<double>(signal[first + n]) *
               std::complex<double>(std::cos(angle), -std::sin(angle));
    }
    sum *= 2.0 / static_cast<double>(count);
    return {std::abs(sum), std::arg(sum)};
}

}  // namespace quorvel::test
