#pragma once
// The multiplex power as ITU-R BS.412 defines it, measured by the tests from
// the samples of a composite: the mean square of the whole composite (pilot
// and RDS included) against that of a sine of peak 19/75 of full scale, which
// reads 0 dBr.

#include <cstddef>
#include <vector>

namespace quorvel::test {

// The power of every 60-s window of `mpx` (at 192 kHz), one window every
// 10 ms from the first sample, in dBr; none where it is shorter than 60 s.
std::vector<double> WindowPowersDbr(const std::vector<float>& mpx);

// The power of the whole of `mpx`, in dBr.
double PowerDbr(const std::vector<float>& mpx);

}  // namespace quorvel::test
