#include "signal/ChainParams.h"

#include <bit>

#include "signal/DecimalTenths.h"

namespace quorvel {

TChainParams ChainParams;
TMeterReadings MeterReadings;

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// The nearest single-precision values to a tenth-order Butterworth low-pass,
// corner 15 kHz at 192 kHz (bilinear transform with pre-warping, unity gain at
// DC). Written as bit patterns so that no compiler rounding can move them.
constexpr uint32_t kCutOffGainBits = 0x4a99e39f;  // 5042639.5
constexpr std::array<uint32_t, 10> kCutOffFeedbackBits = {
    0xbd2a598d,  // y[n-10]
    0x3f0bdb18,  // y[n-9]
    0xc050539e,  // y[n-8]
    0x413977d8,  // y[n-7]
    0xc1dab7da,  // y[n-6]
    0x4232a2ba,  // y[n-5]
    0xc24cd955,  // y[n-4]
    0x4223035e,  // y[n-3]
    0xc1ac86f7,  // y[n-2]
    0x40dba6ee,  // y[n-1]
};

constexpr uint32_t kPole50Bits = 0x3ecccccd;  // 0.4
constexpr uint32_t kPole75Bits = 0x3f0ccccd;  // 0.55
constexpr uint32_t kGainBits = 0x40600000;    // 3.5, the same for both sets

constexpr float FromBits(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

constexpr const char* kLevelRange = "0 to 200 in steps of 0.1";

}  // namespace

void StorePreEmphasisSet(TPreEmphasisSet set) {
    // The pole goes first: the gain is the same in both sets, so a frame that
    // falls between the two stores still sees a valid pair.
    ChainParams.PreEmphasisPole.store(FromBits(set == psSeventyFive ? kPole75Bits : kPole50Bits),
                                      kRelaxed);
    ChainParams.PreEmphasisGain.store(FromBits(kGainBits), kRelaxed);
}

void PublishSignalStages(const TSignalStages& stages) {
    ChainParams.ProtectionFilterOn.store(stages.ProtectionFilter, kRelaxed);
    ChainParams.PeakControlOn.store(stages.PeakControl, kRelaxed);
    // The threshold first: a limiter switched on meets its own threshold.
    ChainParams.MpxPowerThresholdDbr.store(float(stages.MpxPowerThresholdTenths) / 10.0f,
                                           kRelaxed);
    ChainParams.MpxPowerLimitOn.store(stages.MpxPowerLimit, kRelaxed);
}

void PrepareChain(TPreEmphasisSet selected) {
    ChainParams.CutOffGain.store(FromBits(kCutOffGainBits), kRelaxed);
    for (size_t i = 0; i < kCutOffFeedbackBits.size(); ++i) {
        ChainParams.CutOffFeedback[i].store(FromBits(kCutOffFeedbackBits[i]), kRelaxed);
    }
    StorePreEmphasisSet(selected);
    ResetReadings();
}

void ResetReadings() {
    MeterReadings.CompositePeak.store(0.0f, kRelaxed);
    MeterReadings.InputPeakLeft.store(0, kRelaxed);
    MeterReadings.InputPeakRight.store(0, kRelaxed);
}

TMpxThreshold ParseMpxThreshold(const std::string& text) {
    TMpxThreshold result;
    const bool negative = !text.empty() && text[0] == '-';
    const int limit = negative ? -kMpxThresholdMinTenths : kMpxThresholdMaxTenths;
    std::string why;
    int tenths = 0;
    if (ParseDecimalTenths(negative ? text.substr(1) : text, limit, tenths, why)) {
        result.Tenths = negative ? -tenths : tenths;
    } else {
        result.Error = "'" + text + "' " + why + " (-12 to 3 dBr in steps of 0.1)";
    }
    return result;
}

std::string MpxThresholdText(int tenths) {
    const int magnitude = tenths < 0 ? -tenths : tenths;
    std::string text = (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10);
    if (magnitude % 10 != 0)
        text += "." + std::to_string(magnitude % 10);
    return text;
}

float Level38kFromPosition(int position) {
    return static_cast<float>(static_cast<long double>(position) / 2000.0L);
}

TLevel38kPercent ParseLevel38kPercent(const std::string& text) {
    // A slider position is a count of tenths of a percent.
    static_assert(kLevel38kPositionsPerPercent == 10);
    TLevel38kPercent result;
    std::string why;
    if (!ParseDecimalTenths(text, kLevel38kPositionMax, result.Position, why)) {
        result.Position = 0;
        result.Error = "'" + text + "' " + why + " (" + kLevelRange + ")";
    }
    return result;
}

}  // namespace quorvel
