#include <gtest/gtest.h>

#include <vector>

#include "window/LevelMeterLogic.h"

namespace quorvel {
namespace {

// An input reading that gives the wanted percentage.
uint16_t InputReadingFor(int percent) {
    return uint16_t(percent * 32768 / 100);
}

TEST(LevelMeterPercentTest, RoundsTiesToEvenAtTheOverloadEdges) {
    EXPECT_EQ(InputPercent(32604), 99);
    EXPECT_EQ(InputPercent(32605), 100);
    EXPECT_EQ(InputPercent(32768), 100);
    EXPECT_EQ(InputPercent(0), 0);
    EXPECT_EQ(OutputPercent(0.994f), 99);
    EXPECT_EQ(OutputPercent(0.995f), 100);
    EXPECT_EQ(OutputPercent(1.5f), 100) << "the bar stops at full";
    EXPECT_EQ(OutputPercent(1e30f), 100);
    // Exact ties: 0.125 * 100 = 12.5 and 0.375 * 100 = 37.5 go to the even integer.
    EXPECT_EQ(OutputPercent(0.125f), 12);
    EXPECT_EQ(OutputPercent(0.375f), 38);
    // No integer input reading falls on a tie: 163 and 164 lie either side of 0.5.
    EXPECT_EQ(InputPercent(163), 0);
    EXPECT_EQ(InputPercent(164), 1);
    EXPECT_EQ(ReadOutPercent(1.5f), 150);
    EXPECT_EQ(ReadOutPercent(0.0f), 0);
}

class LevelMeterTest : public ::testing::Test {
  protected:
    void SetUp() override { meters.FallBack = kStreamFallBack; }

    // Output positions of consecutive ticks with the given output readings.
    std::vector<int> OutputPositions(const std::vector<float>& peaks) {
        std::vector<int> positions;
        for (float peak : peaks) {
            positions.push_back(meters.LevelTick(peak, 0, 0).Output.Position);
        }
        return positions;
    }

    TLevelMeterLogic meters;
};

TEST_F(LevelMeterTest, DropOfThreeSinksByFourThenFollows) {
    EXPECT_EQ(OutputPositions({0.50f, 0.47f, 0.47f}), (std::vector<int>{50, 46, 47}));
}

TEST_F(LevelMeterTest, FallingFromFiftyToZeroTakesThirteenTicks) {
    meters.LevelTick(0.5f, 0, 0);
    std::vector<float> silence(13, 0.0f);
    EXPECT_EQ(OutputPositions(silence),
              (std::vector<int>{46, 42, 38, 34, 30, 26, 22, 18, 14, 10, 6, 2, 0}));
}

TEST_F(LevelMeterTest, SmallDropsAndRisesFollowAtOnce) {
    EXPECT_EQ(OutputPositions({0.50f, 0.48f, 0.47f, 0.90f, 0.03f}),
              (std::vector<int>{50, 48, 47, 90, 86}));
    EXPECT_EQ(OutputPositions({0.03f, 0.0f}), (std::vector<int>{82, 78}));
}

TEST_F(LevelMeterTest, InputBarsFollowTheSameRules) {
    TLevelTick first = meters.LevelTick(0.0f, InputReadingFor(50), InputReadingFor(10));
    TLevelTick second = meters.LevelTick(0.0f, InputReadingFor(40), InputReadingFor(0));
    EXPECT_EQ(first.InputLeft.Position, 50);
    EXPECT_EQ(second.InputLeft.Position, 46);
    EXPECT_EQ(second.InputRight.Position, 6);
}

TEST_F(LevelMeterTest, BeforeTheFirstStartABarNeverSinks) {
    // Fall-back step 0: a bar above the level stays; harmless, since no
    // reading is above 0 before a stream has run.
    meters.FallBack = {};
    EXPECT_EQ(OutputPositions({0.5f, 0.0f, 0.7f}), (std::vector<int>{50, 50, 70}));
}

TEST_F(LevelMeterTest, OverloadHoldsTheCaptionRedForTwentyThreeMoreTicks) {
    TLevelTick overload = meters.LevelTick(1.5f, 0, 32768);
    EXPECT_TRUE(overload.Output.TurnRed);
    EXPECT_TRUE(overload.InputRight.TurnRed);
    EXPECT_FALSE(overload.InputLeft.TurnRed);
    EXPECT_EQ(overload.Output.Position, 100);
    int whiteAt = 0;
    for (int tick = 1; tick <= 30 && whiteAt == 0; ++tick) {
        TLevelTick next = meters.LevelTick(0.0f, 0, 0);
        EXPECT_FALSE(next.Output.TurnRed);
        EXPECT_EQ(next.InputRight.TurnWhite, next.Output.TurnWhite);
        if (next.Output.TurnWhite) {
            whiteAt = tick;
        }
    }
    EXPECT_EQ(whiteAt, 24);
}

TEST_F(LevelMeterTest, AnotherOverloadRestartsTheHold) {
    meters.LevelTick(1.0f, 0, 0);
    for (int tick = 0; tick < 10; ++tick) {
        meters.LevelTick(0.0f, 0, 0);
    }
    meters.LevelTick(1.0f, 0, 0);
    int whiteAt = 0;
    for (int tick = 1; tick <= 30 && whiteAt == 0; ++tick) {
        if (meters.LevelTick(0.0f, 0, 0).Output.TurnWhite) {
            whiteAt = tick;
        }
    }
    EXPECT_EQ(whiteAt, 24);
}

TEST_F(LevelMeterTest, ReadOutShowsTheLargestPeakOfTheSecondAndStartsAgain) {
    meters.LevelTick(0.25f, 0, 0);
    meters.LevelTick(1.5f, 0, 0);
    meters.LevelTick(0.5f, 0, 0);
    EXPECT_EQ(meters.TakeReadOut(), 150);
    EXPECT_EQ(meters.TakeReadOut(), 0);
}

}  // namespace
}  // namespace quorvel
