#pragma once
// What the control protocols act on: the RDS settings on air and the way the
// program puts a change on air. quorvel-run's RDS feed and the window each
// have one path that publishes settings for the encoder's next group (SIGHUP
// and the settings dialog use it); a target hands a protocol's change to that
// same path, so a change from the network behaves as one from the dialog.

#include <cstdint>
#include <ctime>

#include "signal/RdsSettings.h"

namespace quorvel {

class TRdsControlTarget {
  public:
    virtual ~TRdsControlTarget() = default;

    // The settings on air now.
    virtual const TRdsSettings& Rds() const = 0;
    // Puts `settings` on air at the next group. restartText: receivers are to
    // show the RadioText afresh (a new A/B flag) even when it is unchanged.
    virtual void PutOnAir(const TRdsSettings& settings, bool restartText) = 0;
    // The clock time a protocol sets: the UTC second now and the local offset
    // from UTC in seconds. Clock time groups follow it from then on.
    virtual void SetClock(std::time_t utc, int localOffsetSeconds) = 0;
    // How many times a whole RadioText has gone out so far (the encoder's count).
    virtual uint32_t TextsSent() const = 0;
};

}  // namespace quorvel
