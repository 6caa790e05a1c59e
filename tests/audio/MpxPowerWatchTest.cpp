// quorvel-run's line when the MPX power crosses its threshold: once up, once
// back down, nothing while it stays, and a reading that wavers at the
// threshold told once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/run/MpxPowerWatch.h"

namespace quorvel {
namespace {

struct TReading {
    double PowerDbr;
    const char* Line;  // what is told, "" for nothing
};

TEST(MpxPowerWatch, TellsEachCrossingOnce) {
    struct TCase {
        const char* Name;
        double ThresholdDbr;
        std::vector<TReading> Readings;
    };
    const std::vector<TCase> cases = {
        {"over and back",
         0.0,
         {{-3.0, ""},
          {0.4, "MPX power +0.4 dBr, over the threshold of +0.0 dBr"},
          {1.5, ""},
          {0.2, ""},
          {-0.3, "MPX power -0.3 dBr, back under the threshold of +0.0 dBr"},
          {-2.0, ""}}},
        {"wavering at the threshold",
         -3.0,
         {{-2.95, "MPX power -3.0 dBr, over the threshold of -3.0 dBr"},
          {-3.05, ""},
          {-2.9, ""},
          {-3.1, ""},
          {-3.25, "MPX power -3.2 dBr, back under the threshold of -3.0 dBr"},
          {-3.05, ""},
          {-2.5, "MPX power -2.5 dBr, over the threshold of -3.0 dBr"}}},
        {"at the threshold is not over", 0.0, {{0.0, ""}, {-99.0, ""}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMpxPowerWatch watch;
        for (const TReading& r : c.Readings)
            EXPECT_EQ(watch.Look(r.PowerDbr, c.ThresholdDbr), r.Line) << r.PowerDbr << " dBr";
    }
}

}  // namespace
}  // namespace quorvel
