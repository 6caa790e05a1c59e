// Whole streams through the window on simulated devices that run on threads
// of their own, and the host services the engine uses from those threads.

#include <QElapsedTimer>
#include <thread>

#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"
#include "tests/window/FormFixture.h"

namespace quorvel {
namespace {

// Simulated time runs four times faster than real time.
class MainFormStreamTest : public FormTest {
  protected:
    // Each device runs on its own thread, so completions reach the engine concurrently with the
    // test, which has to wait with RunUntil instead of checking at once.
    MainFormStreamTest() : FormTest(TSimOptions{TSimTiming::ThreadPerDevice, 4.0}) {}

    void SetUp() override {
        FormTest::SetUp();
        // 25 ms buffers: a stop drains in well under a second.
        WriteSettings("[Settings]\nBufferSize=19200\n");
    }

    // True when all three are enabled; the opposite state needs its own check, as a plain negation
    // would accept one disabled control.
    bool DeviceControlsEnabled() const {
        return form->InputComboBox->isEnabled() && form->OutputComboBox->isEnabled() &&
               form->BufferBar->isEnabled();
    }
};

TEST_F(MainFormStreamTest, StartAndStopThroughTheButton) {
    TMainForm& f = MakeForm();
    f.PlayButton->click();
    EXPECT_EQ(f.PlayButton->text(), "Stop");
    // The negated "or" demands that all three are disabled while the stream runs.
    EXPECT_FALSE(f.InputComboBox->isEnabled() || f.OutputComboBox->isEnabled() ||
                 f.BufferBar->isEnabled());
    EXPECT_TRUE(f.Vol38k->isEnabled() && f.ClipperCheckBox->isEnabled());
    // Waits for sound to be played, since the button's text alone does not show that buffers flow.
    ASSERT_TRUE(RunUntil([&] { return sim.FramesPlayed(WAVE_MAPPER) > 19200; }));

    // Live controls act while streaming.
    f.Vol38k->setValue(2000);
    // 2000 is the top of the control, and 2000 / 2000 gives 1.0.
    EXPECT_EQ(ChainParams.Level38k.load(), 1.0f);

    f.PlayButton->click();
    EXPECT_EQ(f.PlayButton->text(), "Start");
    EXPECT_TRUE(DeviceControlsEnabled());
    // Checked right after the click with no waiting: the stop must have closed both devices by the
    // time click returns.
    EXPECT_FALSE(sim.IsOpen(TSimDirection::In, 0) || sim.IsOpen(TSimDirection::Out, WAVE_MAPPER));
    EXPECT_EQ(sim.ContractViolations(), 0u);
    EXPECT_TRUE(messages.empty()) << messages.front().Text.toStdString();
}

TEST_F(MainFormStreamTest, CloseWhileStreamingStopsReleasesAndSaves) {
    TMainForm& f = MakeForm();
    f.PlayButton->click();
    // At least one frame must have been played, so that the close meets a stream in full run.
    ASSERT_TRUE(RunUntil([&] { return sim.FramesPlayed(WAVE_MAPPER) > 0; }));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(f.PlayButton->text(), "Start");
    EXPECT_EQ(CarrierTables.PilotTable, nullptr);
    EXPECT_FALSE(sim.IsOpen(TSimDirection::In, 0) || sim.IsOpen(TSimDirection::Out, WAVE_MAPPER));
    EXPECT_NE(SettingsContent().find("BufferSize=19200\n"), std::string::npos);
    EXPECT_EQ(sim.ContractViolations(), 0u);
}

TEST_F(MainFormStreamTest, WriteToFileCapturesWholeBuffersIntoTheWorkingFolder) {
    // The capture goes to a relative name, output.raw, so the working folder decides where it
    // lands. That folder belongs to the whole process and is put back at the end.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    TMainForm& f = MakeForm();
    // The capture check box is enabled only while the panel is open.
    TypeIntoMonitor("kelvaro");
    f.WriteToFileCheckBox->setChecked(true);
    EXPECT_FALSE(std::filesystem::exists("output.raw")) << "no file before a stream runs";
    f.PlayButton->click();
    // Taken while the stream is set up, as the unit for the size check after the stop.
    const uint32_t bufferBytes = f.Engine().OutRing.BufferBytes;
    ASSERT_GT(bufferBytes, 0u);
    ASSERT_TRUE(RunUntil([&] { return sim.FramesPlayed(WAVE_MAPPER) > 19200; }));
    f.PlayButton->click();
    // Measured after the stop, so that no buffer is being added while the size is read.
    const auto size = std::filesystem::file_size("output.raw");
    EXPECT_GT(size, 0u);
    EXPECT_EQ(size % bufferBytes, 0u) << "the file grows by whole output buffers";
    f.WriteToFileCheckBox->setChecked(false);
    std::filesystem::current_path(previous);
}

TEST_F(MainFormStreamTest, StartAfterARefusedCloseRebuildsTheCarrierTables) {
    TMainForm& f = MakeForm();
    ReleaseCarrierTables();  // as a close the session then cancelled leaves them
    f.PlayButton->click();
    EXPECT_NE(CarrierTables.PilotTable, nullptr);
    EXPECT_EQ(f.PlayButton->text(), "Stop");
    f.PlayButton->click();
    EXPECT_EQ(f.PlayButton->text(), "Start");
}

TEST_F(MainFormStreamTest, SetUpFailureIsShownWithItsCaption) {
    // The refusal is set before the click, so the start fails during set-up. WAVERR_BADFORMAT is
    // 32, the number in the expected text.
    sim.RefuseFormat(TSimDirection::Out, WAVE_MAPPER, WAVERR_BADFORMAT);
    TMainForm& f = MakeForm();
    f.PlayButton->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, "Output format not supported: 32");
    EXPECT_EQ(messages[0].Caption, "Error");
    // A failed start must leave the window as before the click, ready for another try.
    EXPECT_EQ(f.PlayButton->text(), "Start");
    EXPECT_TRUE(DeviceControlsEnabled());
}

TEST_F(MainFormStreamTest, MessagesFromOtherThreadsWaitForTheUiThread) {
    TMainForm& f = MakeForm();
    std::thread notifier([&] { f.ShowMessage("Wave out error: 5", "error"); });
    // After the join ShowMessage has returned, yet no events have been processed on this thread,
    // so the message must still be waiting. RunUntil then lets it through.
    notifier.join();
    EXPECT_TRUE(messages.empty()) << "nothing is shown on the calling thread";
    ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0].Text, "Wave out error: 5");
    EXPECT_EQ(messages[0].Caption, "error");
}

TEST_F(MainFormStreamTest, StopTimerRequestFromAThreadCanBeCancelled) {
    TMainForm& f = MakeForm();
    std::thread notifier([&] { f.EnableStopTimer(); });
    notifier.join();
    f.DisableStopTimer();
    // The request queued by the thread is delivered here, after the cancel, and must have no
    // effect.
    FormTest::ProcessPendingEvents();
    EXPECT_FALSE(f.StopTimer->isActive()) << "a cancel wins over an earlier queued request";

    // The cancel counts for earlier requests alone: a new one must start the timer again.
    notifier = std::thread([&] { f.EnableStopTimer(); });
    notifier.join();
    FormTest::ProcessPendingEvents();
    EXPECT_TRUE(f.StopTimer->isActive());
    EXPECT_EQ(f.StopTimer->interval(), 10);
    f.DisableStopTimer();
}

}  // namespace
}  // namespace quorvel
