#include "tools/run/StreamWatch.h"

namespace quorvel {

TStreamWatch::TStreamWatch(double stallLimit, double now)
    : StallLimit(stallLimit), LostSince_(now) {}

TStreamWatch::TChange TStreamWatch::Look(const TStreamLook& look, double now) {
    const bool inputMoved = look.InputsDone != Last.InputsDone;
    const bool outputMoved = look.OutputsDone != Last.OutputsDone;
    Last = look;
    if (inputMoved)
        LastInputAt = now;
    if (outputMoved)
        LastOutputAt = now;

    const bool bothRecent = look.Streaming && now - LastInputAt <= StallLimit &&
                            now - LastOutputAt <= StallLimit;
    if (!bothRecent)
        RunFrom = -1;
    else if (RunFrom < 0 && (inputMoved || outputMoved))
        RunFrom = now;

    if (Held_ && !bothRecent) {
        Held_ = false;
        LostSince_ = now;
        return TChange::Lost;
    }
    const bool settled = RunFrom >= 0 && LastInputAt - RunFrom >= kSettle &&
                         LastOutputAt - RunFrom >= kSettle;
    if (!Held_ && settled) {
        Held_ = EverHeld_ = true;
        return TChange::Held;
    }
    return TChange::None;
}

void TStreamWatch::Restarted(double now) {
    LastInputAt = LastOutputAt = now;
    RunFrom = -1;
}

}  // namespace quorvel
