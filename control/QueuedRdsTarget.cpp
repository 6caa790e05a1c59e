#include "control/QueuedRdsTarget.h"

#include <utility>

#include "signal/RdsStage.h"

namespace quorvel {

TQueuedRdsTarget::TQueuedRdsTarget(const TRdsSettings& onAir, TPutOnAir putOnAir,
                                   TSetClock setClock)
    : Shared(onAir), Copy(onAir), PutOnAirLater(std::move(putOnAir)),
      SetClockLater(std::move(setClock)) {}

void TQueuedRdsTarget::Changed(const TRdsSettings& settings) {
    const std::lock_guard<std::mutex> hold(Lock);
    Shared = settings;
}

const TRdsSettings& TQueuedRdsTarget::Rds() const {
    const std::lock_guard<std::mutex> hold(Lock);
    Copy = Shared;
    return Copy;
}

void TQueuedRdsTarget::PutOnAir(const TRdsSettings& settings, bool restartText) {
    {
        const std::lock_guard<std::mutex> hold(Lock);
        Shared = settings;
    }
    PutOnAirLater(settings, restartText);
}

void TQueuedRdsTarget::SetClock(std::time_t utc, int localOffsetSeconds) {
    SetClockLater(utc, localOffsetSeconds);
}

uint32_t TQueuedRdsTarget::TextsSent() const {
    return RdsTextsSent();
}

}  // namespace quorvel
