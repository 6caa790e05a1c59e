// The monitor panel driven through the window: bars, caption colours, the
// read-out and the "Monitor" switch.

#include "signal/ChainParams.h"
#include "tests/window/FormFixture.h"

namespace quorvel {
namespace {

const QColor White(255, 255, 255);
const QColor Red(255, 0, 0);
const QColor Grey(128, 128, 128);

class MainFormMetersTest : public FormTest {
  protected:
    void Tick(float output, uint16_t left, uint16_t right) {
        MeterReadings.CompositePeak = output;
        MeterReadings.InputPeakLeft = left;
        MeterReadings.InputPeakRight = right;
        MeterReadings.ResetRequest = false;
        form->VUTimerTimer();
    }
    QColor ReadOutColour() const {
        return form->MonitorLabel2->palette().color(QPalette::WindowText);
    }
};

TEST_F(MainFormMetersTest, BarsAreBuiltAtEightyAndFollowTheFirstTick) {
    TMainForm& f = MakeForm();
    EXPECT_EQ(f.OutputVu1->Position(), 80);
    Tick(0.25f, 32768, 16384);
    EXPECT_EQ(f.OutputVu1->Position(), 25);
    EXPECT_EQ(f.InputVuL->Position(), 100);
    EXPECT_EQ(f.InputVuR->Position(), 50);
    EXPECT_TRUE(MeterReadings.ResetRequest) << "the tick asks for fresh readings";
    EXPECT_EQ(f.InputLeftLabel->TextColor(), Red);
    EXPECT_EQ(f.InputRightLabel->TextColor(), White);
}

TEST_F(MainFormMetersTest, FallBackTakesEffectWithTheStreamsSettings) {
    TMainForm& f = MakeForm();
    f.StoreFallBackSettings();
    std::vector<int> positions;
    Tick(0.5f, 0, 0);
    for (int tick = 0; tick < 13; ++tick) {
        Tick(0.0f, 0, 0);
        positions.push_back(f.OutputVu1->Position());
    }
    EXPECT_EQ(positions, (std::vector<int>{46, 42, 38, 34, 30, 26, 22, 18, 14, 10, 6, 2, 0}));
}

TEST_F(MainFormMetersTest, OverloadCaptionTurnsWhiteOnTheTwentyFourthTick) {
    TMainForm& f = MakeForm();
    Tick(1.5f, 0, 0);
    EXPECT_EQ(f.OutputLabel->TextColor(), Red);
    EXPECT_EQ(f.OutputVu1->Position(), 100);
    for (int tick = 1; tick <= 23; ++tick) {
        Tick(0.0f, 0, 0);
    }
    EXPECT_EQ(f.OutputLabel->TextColor(), Red);
    Tick(0.0f, 0, 0);
    EXPECT_EQ(f.OutputLabel->TextColor(), White);
    f.PeakTimerTimer();
    EXPECT_EQ(f.MonitorLabel2->text(), "Output peak: 150%");
    f.PeakTimerTimer();
    EXPECT_EQ(f.MonitorLabel2->text(), "Output peak: 0%");
}

TEST_F(MainFormMetersTest, MonitorSwitchGreysAndEmptiesThenGoesOnFromTheKeptLevel) {
    TMainForm& f = MakeForm();
    f.StoreFallBackSettings();
    Tick(0.8f, 0, 0);
    f.PeakTimerTimer();
    EXPECT_EQ(f.MonitorLabel2->text(), "Output peak: 80%");

    f.CheckPeak->setChecked(false);
    EXPECT_FALSE(f.VUTimer->isActive());
    EXPECT_TRUE(MeterReadings.ResetRequest);
    EXPECT_EQ(f.MonitorLabel2->text(), "Output peak: 0%");
    // The read-out tick goes on for the interruption label; the read-out rests.
    EXPECT_TRUE(f.PeakTimer->isActive());
    f.PeakTimerTimer();
    EXPECT_EQ(f.MonitorLabel2->text(), "Output peak: 0%");
    EXPECT_EQ(ReadOutColour(), Grey);
    for (TRotatedLabel* caption : {f.InputLeftLabel, f.InputRightLabel, f.OutputLabel}) {
        EXPECT_EQ(caption->TextColor(), Grey);
    }
    for (TLevelBar* bar : {f.InputVuL, f.InputVuR, f.OutputVu1}) {
        EXPECT_EQ(bar->Position(), 0);
    }

    MeterReadings.CompositePeak = 0.7f;
    f.CheckPeak->setChecked(true);
    EXPECT_EQ(MeterReadings.CompositePeak.load(), 0.0f) << "switching on restarts the readings";
    EXPECT_TRUE(f.VUTimer->isActive() && f.PeakTimer->isActive());
    EXPECT_EQ(ReadOutColour(), White);
    EXPECT_EQ(f.OutputLabel->TextColor(), White);
    Tick(0.5f, 0, 0);
    EXPECT_EQ(f.OutputVu1->Position(), 76) << "the bar sinks from the level kept at 80";
}

TEST_F(MainFormMetersTest, TimersDriveTheBarsOnTheUiThread) {
    TMainForm& f = MakeForm();
    MeterReadings.CompositePeak = 0.0f;
    MeterReadings.InputPeakLeft = 0;
    MeterReadings.InputPeakRight = 0;
    QEventLoop loop;
    QTimer::singleShot(150, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(f.OutputVu1->Position(), 0) << "with no stream the bars settle at 0";
}

}  // namespace
}  // namespace quorvel
