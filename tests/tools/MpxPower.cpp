/*
 * Squares the samples and expresses their mean in decibels against one fixed reference, either for
 * a window sliding along the signal or for the whole of it.
 */
#include "tests/tools/MpxPower.h"

#include "tests/tools/BandPower.h"

namespace quorvel::test {

namespace {

constexpr size_t kMpxRate = 192000;
constexpr double kReferencePower = (19.0 / 75.0) * (19.0 / 75.0) / 2.0;  // 0 dBr
constexpr size_t kWindowFrames = 60 * kMpxRate;
constexpr size_t kWindowStep = kMpxRate / 100;  // 10 ms

}  // namespace

std::vector<double> WindowPowersDbr(const std::vector<float>& mpx) {
    // prefix[k] is the sum of the first k squares, so a window costs one subtraction whatever its
    // length; 66 s of signal gives 601 windows.
    std::vector<double> prefix(mpx.size() + 1, 0.0);
    for (size_t i = 0; i < mpx.size(); ++i)
        prefix[i + 1] = prefix[i] + double(mpx[i]) * double(mpx[i]);
    std::vector<double> powers;
    for (size_t end = kWindowFrames; end <= mpx.size(); end += kWindowStep)
        powers.push_back(DecibelsOf((prefix[end] - prefix[end - kWindowFrames]) / kWindowFrames,
                                    kReferencePower));
    return powers;
}

double PowerDbr(const std::vector<float>& mpx) {
    double sum = 0.0;
    for (float v : mpx) sum += double(v) * double(v);
    return DecibelsOf(sum / static_cast<double>(mpx.size()), kReferencePower);
}

}  // namespace quorvel::test
