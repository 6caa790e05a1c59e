#pragma once
// Streaming sample-rate conversion with libsoxr at very high quality. The
// output is time-aligned with the input: the converter's own delay is removed.

#include <cstddef>
#include <memory>
#include <vector>

namespace quorvel {

class Resampler {
  public:
    Resampler(double inputRate, double outputRate, unsigned channels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `frames` interleaved frames and appends what is ready to `output`.
    void Process(const double* input, size_t frames, std::vector<double>& output);

    // Ends the input and appends everything the converter still holds.
    void Flush(std::vector<double>& output);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
