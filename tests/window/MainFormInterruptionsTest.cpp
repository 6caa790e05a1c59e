// The interruption label through a whole stream on simulated devices that run
// on threads of their own: an automatic restart shows with its count and time,
// whether the meters run or not, and the user's Start clears it.

#include <QFontMetrics>
#include <algorithm>
#include <ctime>
#include <ostream>

#include "tests/window/FormFixture.h"

namespace quorvel {
namespace {

struct MonitorCase {
    const char* what;
    bool monitor;  // the "Monitor" box
};

// Readable test names.
void PrintTo(const MonitorCase& c, std::ostream* os) {
    *os << c.what;
}

// Simulated time runs four times faster than real time.
class InterruptionLabelTest : public FormTest, public ::testing::WithParamInterface<MonitorCase> {
  protected:
    InterruptionLabelTest() : FormTest(TSimOptions{TSimTiming::ThreadPerDevice, 4.0}) {}

    void SetUp() override {
        FormTest::SetUp();
        // 25 ms buffers: a restart is over in a moment.
        WriteSettings(std::string("[Settings]\nBufferSize=19200\nOutputPeak=") +
                      (GetParam().monitor ? "1" : "0") + "\n");
    }

    QString Label() const { return form->InterruptionLabel->text(); }

    bool Streaming() const {
        return form->PlayButton->text() == "Stop" && !form->Engine().FStopping.load();
    }

    // The captions that name a time from `from` to `to`, as the local clock reads it.
    static std::vector<QString> CaptionsBetween(const QString& count, std::time_t from,
                                                std::time_t to) {
        std::vector<QString> captions;
        for (std::time_t when = from; when <= to; ++when) {
            std::tm local{};
            localtime_r(&when, &local);
            char clock[16];
            std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
            captions.push_back(count + ", last " + clock);
        }
        return captions;
    }
};

TEST_P(InterruptionLabelTest, AnAutomaticRestartShowsUntilTheUsersStart) {
    TMainForm& f = MakeForm();
    EXPECT_EQ(Label(), "") << "nothing to tell before the first start";
    f.PlayButton->click();
    EXPECT_EQ(Label(), "No interruption");
    const QColor cleanColour = f.InterruptionLabel->palette().color(QPalette::WindowText);
    ASSERT_TRUE(RunUntil([&] { return sim.FramesPlayed(WAVE_MAPPER) > 2 * 19200; }));

    // An output buffer the device refuses starves the stream, which restarts by itself.
    const std::time_t before = std::time(nullptr);
    sim.FailCall(TSimDirection::Out, WAVE_MAPPER, TSimCall::Queue, 1, MMSYSERR_INVALHANDLE);
    ASSERT_TRUE(RunUntil([&] { return Label() != "No interruption"; }, 10000));
    EXPECT_TRUE(Label().contains(", last ")) << Label().toStdString();
    EXPECT_NE(f.InterruptionLabel->palette().color(QPalette::WindowText), cleanColour)
        << "an interruption stands out";
    ASSERT_TRUE(RunUntil([&] { return Streaming(); }));

    // The user's Stop keeps what the stream had: every restart and backlog the
    // engine counted, the last one at a time since the fault.
    f.PlayButton->click();
    f.PeakTimerTimer();
    ASSERT_GE(f.Engine().Rc.load(), 1);
    const auto counted = [&] {
        return uint64_t(f.Engine().Rc.load()) + f.Engine().BacklogDrops.load();
    };
    const auto shows = [&](uint64_t count) {
        const QString noun = count == 1 ? " interruption" : " interruptions";
        const std::vector<QString> captions =
            CaptionsBetween(QString::number(count) + noun, before, std::time(nullptr));
        return std::find(captions.begin(), captions.end(), Label()) != captions.end();
    };
    EXPECT_TRUE(shows(counted())) << Label().toStdString() << " for " << counted();
    const QFontMetrics metrics(f.InterruptionLabel->font());
    EXPECT_LE(f.InterruptionLabel->x() + metrics.horizontalAdvance(Label()), f.MonitorPanel->x())
        << "the caption ends before the monitor panel";

    // A backlog the engine removes at once counts as well.
    f.Engine().BacklogDrops.fetch_add(1);
    f.PeakTimerTimer();
    EXPECT_TRUE(shows(counted())) << Label().toStdString() << " for " << counted();

    // The user's Start clears it.
    f.PlayButton->click();
    EXPECT_EQ(Label(), "No interruption");
    EXPECT_EQ(f.InterruptionLabel->palette().color(QPalette::WindowText), cleanColour);
    f.PlayButton->click();
    EXPECT_EQ(f.PlayButton->text(), "Start");
    EXPECT_EQ(sim.ContractViolations(), 0u);
}

// Named as the window's other stream tests, which the test script also runs
// under ThreadSanitizer.
INSTANTIATE_TEST_SUITE_P(MainFormStreamInterruptions, InterruptionLabelTest,
                         ::testing::Values(MonitorCase{"MetersOn", true},
                                           MonitorCase{"MetersOff", false}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace quorvel
