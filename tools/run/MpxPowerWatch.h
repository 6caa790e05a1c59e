#pragma once
// Tells when the multiplex power (the meter's reading over the last 60 s)
// goes over its threshold and when it is back: one line each way, never again
// while it stays where it went. Back means 0.2 dB under the threshold, so a
// reading that wavers at the threshold is told once, not every second.

#include <string>

namespace quorvel {

class TMpxPowerWatch {
  public:
    static constexpr double kBackDb = 0.2;

    // The line for this reading (both in dBr); empty when nothing changed.
    std::string Look(double powerDbr, double thresholdDbr);

  private:
    bool Over = false;
};

}  // namespace quorvel
