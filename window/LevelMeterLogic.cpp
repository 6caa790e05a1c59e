#include "window/LevelMeterLogic.h"

#include <cmath>

namespace quorvel {
namespace {

// 32768 / 100 as an extended-precision constant.
constexpr long double kInputDivisor = 327.68L;
constexpr long double kOutputFactor = 100.0L;

// Nearest integer, a tie to the even one (the default rounding mode), clamped
// so that huge readings still compare above the overload level.
int64_t RoundHalfEven(long double value) {
    long double rounded = std::nearbyintl(value);
    if (!(rounded > -1.0e15L)) {  // also NaN
        return rounded < 0 ? int64_t(-1.0e15) : 0;
    }
    if (rounded > 1.0e15L) {
        return int64_t(1.0e15);
    }
    return int64_t(rounded);
}

int ClampToBar(int64_t percent) {
    return percent > kOverloadLevel ? kOverloadLevel + 1 : int(percent);
}

}  // namespace

int OutputPercent(float compositePeak) {
    return ClampToBar(RoundHalfEven((long double)compositePeak * kOutputFactor));
}

int InputPercent(uint16_t inputPeak) {
    return ClampToBar(RoundHalfEven((long double)inputPeak / kInputDivisor));
}

int64_t ReadOutPercent(float outputPeakMax) {
    return RoundHalfEven((long double)outputPeakMax * kOutputFactor);
}

int32_t TLevelMeterLogic::FallBackLevel(const TMeterBar& bar, int32_t level) const {
    if (bar.Level > FallBack.Threshold && level < bar.Level - FallBack.Tolerance) {
        return bar.Level - FallBack.Step;
    }
    return level;
}

TBarUpdate TLevelMeterLogic::ApplyLevel(TMeterBar& bar, int32_t level) {
    TBarUpdate update;
    if (level > kOverloadLevel) {
        level = kOverloadLevel + 1;
        update.TurnRed = true;
        bar.Hold = kOverloadHoldTicks;
    }
    level = FallBackLevel(bar, level);
    bar.Level = level;
    update.Position = level;
    return update;
}

void TLevelMeterLogic::CountDownHold(TMeterBar& bar, TBarUpdate& update) {
    if (bar.Hold > 0) {
        if (bar.Hold == 1) {
            update.TurnWhite = true;
        }
        --bar.Hold;
    }
}

TLevelTick TLevelMeterLogic::LevelTick(float compositePeak, uint16_t inputPeakLeft,
                                       uint16_t inputPeakRight) {
    if (compositePeak > OutputPeakMax) {
        OutputPeakMax = compositePeak;
    }
    TLevelTick tick;
    tick.Output = ApplyLevel(Output, OutputPercent(compositePeak));
    tick.InputLeft = ApplyLevel(InputLeft, InputPercent(inputPeakLeft));
    tick.InputRight = ApplyLevel(InputRight, InputPercent(inputPeakRight));
    // The holds count down after all three bars are set, so an overload on
    // this tick keeps its caption red for the next 23 ticks.
    CountDownHold(Output, tick.Output);
    CountDownHold(InputLeft, tick.InputLeft);
    CountDownHold(InputRight, tick.InputRight);
    return tick;
}

int64_t TLevelMeterLogic::TakeReadOut() {
    int64_t percent = ReadOutPercent(OutputPeakMax);
    OutputPeakMax = 0.0f;
    return percent;
}

}  // namespace quorvel
