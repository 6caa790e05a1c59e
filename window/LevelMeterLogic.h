#pragma once
// The arithmetic of the three level bars, kept apart from the widgets so that
// it can be checked tick by tick: percentages from the encoder's readings, the
// fall-back that lets a bar sink smoothly, the red hold after an overload and
// the output peak read-out.

#include <cstdint>

namespace quorvel {

// A level above this is an overload: the bar shows 100 and its caption turns red.
constexpr int kOverloadLevel = 99;
constexpr int kLevelTickMs = 40;
constexpr int kReadOutTickMs = 1000;
// Ticks a caption stays red after the last overload: one second's worth.
constexpr int kOverloadHoldTicks = 1000 / kLevelTickMs;

// Percentages, rounded in extended precision with a tie going to the even integer.
int OutputPercent(float compositePeak);  // peak * 100
int InputPercent(uint16_t inputPeak);    // peak / 327.68 (32768 is 100 %)
// The same rounding for the read-out, which may show more than 100.
int64_t ReadOutPercent(float outputPeakMax);

// How far a bar may sink in one tick; all zero until the first stream start.
struct TFallBackSettings {
    uint8_t Step = 0;
    uint8_t Threshold = 0;
    uint8_t Tolerance = 0;
};
// What every stream start stores.
constexpr TFallBackSettings kStreamFallBack{4, 3, 2};

// One bar with its caption.
struct TMeterBar {
    int32_t Level = 0;  // last position put on the bar
    int32_t Hold = 0;   // level ticks the caption stays red
};

// What one level tick asks of one bar and its caption.
struct TBarUpdate {
    int32_t Position = 0;
    bool TurnRed = false;    // an overload on this tick
    bool TurnWhite = false;  // the hold ran out on this tick
};

struct TLevelTick {
    TBarUpdate Output, InputLeft, InputRight;
};

class TLevelMeterLogic {
  public:
    TMeterBar Output, InputLeft, InputRight;
    float OutputPeakMax = 0.0f;
    TFallBackSettings FallBack;

    // One level tick on the three readings.
    TLevelTick LevelTick(float compositePeak, uint16_t inputPeakLeft, uint16_t inputPeakRight);

    // One read-out tick: the largest output peak since the last one in percent;
    // starts the next second afresh.
    int64_t TakeReadOut();

  private:
    int32_t FallBackLevel(const TMeterBar& bar, int32_t level) const;
    TBarUpdate ApplyLevel(TMeterBar& bar, int32_t level);
    static void CountDownHold(TMeterBar& bar, TBarUpdate& update);
};

}  // namespace quorvel
