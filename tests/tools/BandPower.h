#pragma once
// A band-power meter for the tests: the mean power of a signal between two
// frequencies, from an averaged periodogram (Welch: Hann-windowed segments
// overlapping by half), in the signal's own units squared. A full-scale sine
// reads 0.5 in the band around its frequency.

#include <cstddef>
#include <vector>

namespace quorvel::test {

double BandPower(const std::vector<double>& signal, double rate, double lowHz, double highHz);

// 10 log10(a / b).
double DecibelsOf(double a, double b);

}  // namespace quorvel::test
