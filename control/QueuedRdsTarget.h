#pragma once
// A control target for a program whose RDS belongs to another thread: the
// window's RDS settings live on its GUI thread, which alone publishes them
// (the publishing functions are for one thread), while the control server
// runs on a thread of its own so that a slow client never holds up the
// window. The server's changes are handed over through `putOnAir`, which
// must only queue them for the owning thread; the settings the protocols
// read are kept here under a lock, so a second command right after the first
// already builds on it, and the owner tells every change of its own
// (Changed), such as one from its dialog.
//
// Neither thread ever waits for the other beyond copying one settings
// record; the audio threads see nothing of it.

#include <functional>
#include <mutex>

#include "control/RdsControlTarget.h"

namespace quorvel {

class TQueuedRdsTarget : public TRdsControlTarget {
  public:
    using TPutOnAir = std::function<void(const TRdsSettings& settings, bool restartText)>;
    using TSetClock = std::function<void(std::time_t utc, int localOffsetSeconds)>;

    TQueuedRdsTarget(const TRdsSettings& onAir, TPutOnAir putOnAir, TSetClock setClock);

    // The owning thread: its settings changed (its own dialog, or a change of
    // ours it has now put on air).
    void Changed(const TRdsSettings& settings);

    // The server's thread.
    const TRdsSettings& Rds() const override;
    void PutOnAir(const TRdsSettings& settings, bool restartText) override;
    void SetClock(std::time_t utc, int localOffsetSeconds) override;
    uint32_t TextsSent() const override;

  private:
    mutable std::mutex Lock;
    TRdsSettings Shared;          // under Lock: the latest of either side
    mutable TRdsSettings Copy;    // the server thread's own, for Rds()'s reference
    TPutOnAir PutOnAirLater;
    TSetClock SetClockLater;
};

}  // namespace quorvel
