#include "tests/tools/ReferenceEncoder.h"

#include <algorithm>

#include "signal/BlockEncoder.h"
#include "signal/CarrierTables.h"
#include "signal/EncoderState.h"

namespace quorvel::test {

namespace {

constexpr uint32_t kFrames = 9600;

void StartStream(const ChainSettings& s) {
    if (CarrierTables.PilotTable == nullptr)
        BuildCarrierTables();
    ResetEncoderState();
    ChainParams.Level38k = Level38kFromPosition(s.Level38kPosition);
    ChainParams.PreEmphasisOn = s.PreEmphasisOn;
    ChainParams.ClipperOn = s.ClipperOn;
    ChainParams.CutOffOn = s.CutOffOn;
    MeterReadings.ResetRequest = false;
    NumSam = kFrames;
    PrepareChain(s.Set);
}

}  // namespace

std::vector<float> EncodeDirectly(const std::vector<int16_t>& stereo,
                                  const ChainSettings& settings) {
    StartStream(settings);
    const size_t frames = stereo.size() / 2;
    std::vector<float> output;
    output.reserve(2 * frames);
    std::vector<int16_t> block(2 * kFrames);
    std::vector<float> encoded(2 * kFrames);
    for (size_t start = 0; start < frames; start += kFrames) {
        const size_t count = std::min<size_t>(kFrames, frames - start);
        std::fill(block.begin(), block.end(), int16_t{0});
        std::copy_n(stereo.begin() + 2 * start, 2 * count, block.begin());
        EncodeBlock(block.data(), encoded.data(), ckNone, 0, kFrames);
        output.insert(output.end(), encoded.begin(), encoded.begin() + 2 * count);
    }
    return output;
}

}  // namespace quorvel::test
