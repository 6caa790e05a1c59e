#pragma once
// The two records that join the window and the encoder: the user's processing
// choices (TChainParams) and the peaks the encoder measures (TMeterReadings).
//
// Both are shared between the UI thread and the notification thread that runs
// the encoder without a lock. Every field is a relaxed atomic: one plain store
// or load, so a reader sees either the old or the new value of each field.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace quorvel {

struct TChainParams {
    std::atomic<bool> PreEmphasisOn{false};
    std::atomic<bool> ClipperOn{false};
    std::atomic<bool> CutOffOn{false};
    // The two stages in front of the multiplex that broadcast rules ask for:
    // the protection filter (pilot and RDS bands kept clear of audio) and peak
    // control (the composite never above 100 %). Read once per block.
    std::atomic<bool> ProtectionFilterOn{false};
    std::atomic<bool> PeakControlOn{false};
    // The multiplex power limiter and its threshold in dBr (ITU-R BS.412).
    std::atomic<bool> MpxPowerLimitOn{false};
    std::atomic<float> MpxPowerThresholdDbr{0.0f};
    std::atomic<float> Level38k{0.0f};
    std::atomic<float> PreEmphasisPole{0.0f};
    std::atomic<float> PreEmphasisGain{0.0f};
    std::atomic<float> CutOffGain{0.0f};
    // Element 0 multiplies the oldest output y[n-10], element 9 the newest y[n-1].
    std::array<std::atomic<float>, 10> CutOffFeedback{};
};

struct TMeterReadings {
    std::atomic<float> CompositePeak{0.0f};      // before the output limit; may exceed 1.0
    std::atomic<uint16_t> InputPeakLeft{0};      // 0 .. 32768
    std::atomic<uint16_t> InputPeakRight{0};
    std::atomic<bool> ResetRequest{false};       // set by the meters, cleared by the encoder
    // The multiplex power over the last 60 s (ITU-R BS.412), in dBr; updated
    // every 10 ms, whether or not the limiter is on.
    std::atomic<float> MpxPowerDbr{-99.0f};
};

// The switches of the protection filter and peak control as the settings
// file, the tools' options and the window's dialog hold them; both off by
// default, which leaves the output as it always was.
struct TSignalStages {
    bool ProtectionFilter = false;
    bool PeakControl = false;
    bool MpxPowerLimit = false;
    int MpxPowerThresholdTenths = 0;  // dBr in tenths, kMpxThresholdMinTenths .. Max
    bool operator==(const TSignalStages&) const = default;
};

// One of each per process, zero at program start.
extern TChainParams ChainParams;
extern TMeterReadings MeterReadings;

// The two pre-emphasis time constants of the "50 uS" and "75 uS" choices.
enum TPreEmphasisSet : uint8_t { psFifty = 0, psSeventyFive = 1 };

// Stores the coefficient set of a choice: PreEmphasisPole first, then PreEmphasisGain.
void StorePreEmphasisSet(TPreEmphasisSet set);

// Run at every stream start before a device opens: stores the cut-off
// coefficients, stores the selected pre-emphasis set and restarts the readings.
void PrepareChain(TPreEmphasisSet selected);

// The two options that switch them on, as both tools' --help lists them.
inline constexpr const char* kSignalStagesUsage =
    "  --protection-filter  a steep 15 kHz low-pass (elliptic, 12 poles) after the\n"
    "                     other stages: flat within 0.1 dB to 15 kHz, 80 dB down\n"
    "                     from 16.5 kHz, so no audio reaches the pilot's band\n"
    "                     (19 kHz) or the RDS band (57 kHz); off by default\n"
    "  --peak-control     a look-ahead limiter (5.3 ms) on left and right alike that\n"
    "                     keeps the composite with pilot and RDS at or below 100 %,\n"
    "                     so the output limit never clips the pilot or RDS; off by\n"
    "                     default\n"
    "  --mpx-power-limit  holds the multiplex power (pilot and RDS included) over\n"
    "                     every 60 s at or below the threshold (ITU-R BS.412), with\n"
    "                     one slow gain on left and right alike; off by default\n"
    "  --mpx-power-threshold DBR  the limiter's threshold, -12 to 3 dBr in steps\n"
    "                     of 0.1; 0 by default (a sine of 19 kHz deviation)\n";

// The threshold's range in tenths of a dBr.
constexpr int kMpxThresholdMinTenths = -120;
constexpr int kMpxThresholdMaxTenths = 30;

struct TMpxThreshold {
    int Tenths = 0;
    std::string Error;  // empty when the text was a threshold in range
};

// A threshold in dBr as typed: an optional minus sign, digits, at most one
// decimal. Anything else gets a one-line reason naming the range.
TMpxThreshold ParseMpxThreshold(const std::string& text);

// The threshold as the file and the dialog show it: "0", "-1.5".
std::string MpxThresholdText(int tenths);

// Stores both switches into ChainParams; the encoder follows from its next block.
void PublishSignalStages(const TSignalStages& stages);

// Sets the three readings to zero; leaves ResetRequest alone.
void ResetReadings();

// The gain of the difference signal for a position of the 38 kHz level slider
// (0 .. 2000): position / 2000 as single precision.
float Level38kFromPosition(int position);

// The 38 kHz level as a percentage: what the window's label beside the slider
// shows and what the tools' --level38k takes, so that a number means the same
// level everywhere. The percentage is the slider position / 10: 0 to 200 in
// steps of 0.1. 100 (position 1000, Level38k 0.5) is the default; 86 gives the
// difference signal the weight of the mono sum (0.43), the balance a stereo
// receiver expects.
constexpr int kLevel38kPositionMax = 2000;
constexpr int kLevel38kPositionsPerPercent = 10;
constexpr double Level38kPercentFromPosition(int position) {
    return static_cast<double>(position) / kLevel38kPositionsPerPercent;
}

struct TLevel38kPercent {
    int Position = 0;   // slider position 0 .. 2000
    std::string Error;  // empty when the text was a percentage the slider can take
};

// A percentage written as the label writes it: decimal digits with at most one
// significant decimal ("86", "86.5", "86.50"), from 0 to 200. Anything else
// gets a one-line reason that names the accepted range.
TLevel38kPercent ParseLevel38kPercent(const std::string& text);

}  // namespace quorvel
