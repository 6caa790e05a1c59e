#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"
#include "tools/run/Runs.h"

namespace quorvel {

void PublishSettings(const TRunSettings& settings) {
    ChainParams.Level38k.store(Level38kFromPosition(settings.Level38k));
    ChainParams.PreEmphasisOn.store(settings.PreEmphasis);
    ChainParams.ClipperOn.store(settings.Clipper);
    ChainParams.CutOffOn.store(settings.CutOff);
    StorePreEmphasisSet(settings.PreEmphasis50us ? psFifty : psSeventyFive);
}

namespace {
TCarrierPrecision PrecisionOf(bool precise) {
    return precise ? TCarrierPrecision::ExactPeriod : TCarrierPrecision::Recurrence;
}
}  // namespace

TCarrierTablesInUse::TCarrierTablesInUse(bool precise) {
    BuildCarrierTables(PrecisionOf(precise));
}
void TCarrierTablesInUse::Rebuild(bool precise) {
    ReleaseCarrierTables();
    BuildCarrierTables(PrecisionOf(precise));
}
TCarrierTablesInUse::~TCarrierTablesInUse() {
    ReleaseCarrierTables();
}

}  // namespace quorvel
