#pragma once
// The tests' receivers' low-pass: a windowed sinc with a Blackman window,
// normalised to unity gain at DC. With an odd number of taps its delay is a
// whole (taps - 1) / 2 samples.

#include <cstddef>
#include <vector>

namespace quorvel::test {

std::vector<double> BlackmanLowPass(std::size_t taps, double cornerHz, double rate);

}  // namespace quorvel::test
