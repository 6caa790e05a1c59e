#include "tools/encode/EncoderSetup.h"

#include <chrono>

#include "settings/RadioTextFile.h"
#include "signal/BlockEncoder.h"
#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"
#include "signal/EncoderState.h"
#include "signal/RdsParams.h"

namespace quorvel {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// What the window's parameter publishing does: the level first, then the three flags.
void PublishParameters(const EncodeOptions& options) {
    ChainParams.Level38k.store(Level38kFromPosition(options.Level38kPosition), kRelaxed);
    ChainParams.PreEmphasisOn.store(options.PreEmphasisOn, kRelaxed);
    ChainParams.ClipperOn.store(options.ClipperOn, kRelaxed);
    ChainParams.CutOffOn.store(options.CutOffOn, kRelaxed);
    PublishSignalStages(options.Stages);
}

// Tables of the other precision, left by an earlier run in this process, are
// built again; tables of the right one are kept, as the window keeps them.
void PrepareCarrierTables(bool precise) {
    const TCarrierPrecision precision =
        precise ? TCarrierPrecision::ExactPeriod : TCarrierPrecision::Recurrence;
    if (CarrierTables.PilotTable != nullptr && CarrierTables.Precision != precision)
        ReleaseCarrierTables();
    if (CarrierTables.PilotTable == nullptr)
        BuildCarrierTables(precision);
}

// Off first in any case: a second run in the same process starts from the
// flag at A and nothing published, as the first did.
void PrepareRds(const TRdsSettings& settings, const std::string& radioText) {
    ResetRdsParams();
    if (settings.On)
        PublishRds(settings, radioText);
}

}  // namespace

void PrepareEncoder(const EncodeOptions& options, const std::string& radioText) {
    // Window creation: the remembered coefficient set, the published controls, the tables.
    StorePreEmphasisSet(options.PreEmphasisSet);
    PublishParameters(options);
    PrepareCarrierTables(options.PreciseCarriers);
    PrepareRds(options.Rds, radioText);

    // A fresh process has all of this at program-start values already; clearing
    // it keeps a second run in the same process from inheriting the first.
    ResetEncoderState();
    MeterReadings.ResetRequest.store(false, kRelaxed);

    // Stream start.
    NumSam.store(kBlockFrames, kRelaxed);
    PrepareChain(options.PreEmphasisSet);
}

TOnAirStart OnAirStartNow() {
    const int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    return {static_cast<std::time_t>(nanoseconds / 1000000000),
            static_cast<long>(nanoseconds % 1000000000)};
}

void PublishRdsClockAtPosition(const TOnAirStart& start, int64_t position) {
    // Frames from the start's whole second on: the minute edges then fall on
    // whole seconds of that count, exactly.
    const int64_t startFrame = static_cast<int64_t>(start.Nanoseconds) * kSampleRate / 1000000000;
    const int64_t sinceSecond = startFrame + position;
    const std::time_t now = start.Seconds + static_cast<std::time_t>(sinceSecond / kSampleRate);
    const std::time_t nextMinute = now - now % 60 + 60;
    const int64_t edgeFrame =
        static_cast<int64_t>(nextMinute - start.Seconds) * kSampleRate - startFrame;
    constexpr int64_t kLead = kSampleRate / 4;
    if (edgeFrame - position <= kLead)
        PublishRdsClockAtEdge(nextMinute, static_cast<uint64_t>(edgeFrame));
    else if (position == 0)
        PublishRdsClock(now);
}

bool ResolveRadioText(const TRdsSettings& settings, std::string& text, std::string& error) {
    // Without RDS the file is not sent, so whether it can be read is no matter.
    if (!settings.On || settings.RtFile.empty()) {
        text = settings.Rt;
        return true;
    }
    if (ReadRadioTextFile(settings.RtFile, text, error))
        return true;
    error = "--rds-rt-file: " + error;
    return false;
}

void ReleaseEncoder() {
    if (CarrierTables.PilotTable != nullptr)
        ReleaseCarrierTables();
}

}  // namespace quorvel
