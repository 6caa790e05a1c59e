#include "tools/encode/EncoderSetup.h"

#include "signal/BlockEncoder.h"
#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"
#include "signal/EncoderState.h"

namespace quorvel {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// What the window's parameter publishing does: the level first, then the three flags.
void PublishParameters(const EncodeOptions& options) {
    ChainParams.Level38k.store(Level38kFromPosition(options.Level38kPosition), kRelaxed);
    ChainParams.PreEmphasisOn.store(options.PreEmphasisOn, kRelaxed);
    ChainParams.ClipperOn.store(options.ClipperOn, kRelaxed);
    ChainParams.CutOffOn.store(options.CutOffOn, kRelaxed);
}

}  // namespace

void PrepareEncoder(const EncodeOptions& options) {
    // Window creation: the remembered coefficient set, the published controls, the tables.
    StorePreEmphasisSet(options.PreEmphasisSet);
    PublishParameters(options);
    if (CarrierTables.PilotTable == nullptr)
        BuildCarrierTables();

    // A fresh process has all of this at program-start values already; clearing
    // it keeps a second run in the same process from inheriting the first.
    ResetEncoderState();
    MeterReadings.ResetRequest.store(false, kRelaxed);

    // Stream start.
    NumSam.store(kBlockFrames, kRelaxed);
    PrepareChain(options.PreEmphasisSet);
}

void ReleaseEncoder() {
    if (CarrierTables.PilotTable != nullptr)
        ReleaseCarrierTables();
}

}  // namespace quorvel
