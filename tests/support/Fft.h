#pragma once
// The tests' spectrum analysers' transform: an in-place radix-2 FFT (no
// scaling) of a power-of-two number of points.

#include <complex>
#include <vector>

namespace quorvel::test {

void Fft(std::vector<std::complex<double>>& x);

}  // namespace quorvel::test
