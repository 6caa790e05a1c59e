#pragma once
// An FM-stereo multiplex decoder for the tests, built from the broadcast
// standard alone: it finds the 19 kHz pilot, regenerates the 38 kHz carrier by
// doubling the pilot's measured phase, demodulates the difference signal,
// low-passes sum and difference alike and matrixes them to left and right.
// It assumes the standard's balance, composite = a((L+R) + (L-R) sin 2phi) +
// pilot, and returns a L and a R.

#include <cstddef>
#include <vector>

namespace quorvel::test {

struct PilotEstimate {
    double FrequencyHz = 0.0;
    double Amplitude = 0.0;  // peak, full scale 1.0
};

// Searches 17 .. 21 kHz for the strongest tone.
PilotEstimate LocatePilot(const std::vector<float>& mpx, double rate);

struct DecodedStereo {
    PilotEstimate Pilot;
    std::vector<double> Left;
    std::vector<double> Right;
};

DecodedStereo DecodeMpx(const std::vector<float>& mpx, double rate);

// Peak amplitude of the sine of frequency hz in signal[begin, begin + count),
// measured through a Hann window (so other tones leak very little into it).
double ToneAmplitude(const std::vector<double>& signal, double rate, double hz, size_t begin,
                     size_t count);

}  // namespace quorvel::test
