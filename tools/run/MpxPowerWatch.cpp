#include "tools/run/MpxPowerWatch.h"

#include <cstdio>

namespace quorvel {

std::string TMpxPowerWatch::Look(double powerDbr, double thresholdDbr) {
    const bool over = Over ? powerDbr > thresholdDbr - kBackDb : powerDbr > thresholdDbr;
    if (over == Over)
        return {};
    Over = over;
    char text[128];
    std::snprintf(text, sizeof text, "MPX power %+.1f dBr, %s the threshold of %+.1f dBr",
                  powerDbr, over ? "over" : "back under", thresholdDbr);
    return text;
}

}  // namespace quorvel
