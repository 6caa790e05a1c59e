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

TCarrierTablesInUse::TCarrierTablesInUse() {
    BuildCarrierTables();
}
TCarrierTablesInUse::~TCarrierTablesInUse() {
    ReleaseCarrierTables();
}

}  // namespace quorvel
