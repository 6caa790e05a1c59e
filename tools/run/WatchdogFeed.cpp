#include "tools/run/WatchdogFeed.h"

namespace quorvel {

bool TWatchdogFeed::Due(double now) {
    if (Interval <= 0 || now < Next || now - LastLife > kStuckAfter)
        return false;
    Next = now + Interval;
    return true;
}

}  // namespace quorvel
