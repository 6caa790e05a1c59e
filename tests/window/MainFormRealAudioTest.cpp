// The window streaming on the PortAudio layer against the private sound server
// (scripts/sound-server.sh) while its output sink stops answering for a while.

#include <QElapsedTimer>
#include <thread>

#include "engine/portaudio/PortAudioWaveSystem.h"
#include "tests/audio/SoundServer.h"
#include "tests/window/FormFixture.h"

namespace quorvel {
namespace {

constexpr int kSuspendedMilliseconds = 6000;

// Suspends a sink of the server while it lives; the sink always comes back.
class TSuspendedSink {
  public:
    explicit TSuspendedSink(std::string sink) : sink_(std::move(sink)) {
        suspended_ = test::RunCommand("pactl suspend-sink " + sink_ + " 1") == 0;
    }
    ~TSuspendedSink() { Resume(); }
    TSuspendedSink(const TSuspendedSink&) = delete;
    TSuspendedSink& operator=(const TSuspendedSink&) = delete;
    bool Suspended() const { return suspended_; }
    void Resume() {
        if (suspended_)
            test::RunCommand("pactl suspend-sink " + sink_ + " 0");
        suspended_ = false;
    }

  private:
    std::string sink_;
    bool suspended_ = false;
};

class MainFormRealAudioTest : public FormTest {
  protected:
    // Streaming: a second of signal encoded with no restart in between.
    bool RunsForASecondWithoutRestart(int milliseconds) {
        TStreamEngine& engine = form->Engine();
        int32_t restarts = engine.Rc.load();
        uint64_t encoded = engine.TotalBuffersEncoded.load();
        return RunUntil(
            [&] {
                if (engine.Rc.load() != restarts || engine.FStopping.load()) {
                    restarts = engine.Rc.load();
                    encoded = engine.TotalBuffersEncoded.load();
                }
                // 50 ms buffers at the default buffer size.
                return form->PlayButton->text() == "Stop" && !engine.FStopping.load() &&
                       engine.TotalBuffersEncoded.load() >= encoded + 20;
            },
            milliseconds);
    }
};

// The sink quorvel_b is suspended while the window streams into it: the stream
// restarts again and again, and each attempt reports its failure anew. The
// messages come one box at a time with their count, and once the sink answers
// again the stream runs on by itself.
TEST_F(MainFormRealAudioTest, SuspendedOutputSinkBuriesNothingAndTheStreamRecovers) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    TPortAudioWaveSystem portAudio;
    ASSERT_EQ(portAudio.InitResult(), MMSYSERR_NOERROR) << portAudio.InitError();
    waves = &portAudio;
    TMainForm& f = MakeForm();
    const int input = f.InputComboBox->findText("quorvel_a_in");
    const int output = f.OutputComboBox->findText("quorvel_b_out");
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);
    f.InputComboBox->setCurrentIndex(input);
    f.OutputComboBox->setCurrentIndex(output);
    f.PlayButton->click();
    ASSERT_TRUE(RunsForASecondWithoutRestart(10000));
    ASSERT_TRUE(messages.empty()) << messages.front().Text.toStdString();
    const int32_t restartsBefore = f.Engine().Rc.load();

    TSuspendedSink suspended("quorvel_b");
    ASSERT_TRUE(suspended.Suspended());
    RunUntil([] { return false; }, kSuspendedMilliseconds);
    const size_t boxes = messages.size();
    const int32_t restarts = f.Engine().Rc.load() - restartsBefore;
    suspended.Resume();

    EXPECT_GE(restarts, 1) << "the automatic restart goes on";
    // One box at once, then at most one per quiet time.
    const auto quiet =
        std::chrono::duration_cast<std::chrono::milliseconds>(TMessageQueue::kQuietTime).count();
    EXPECT_LE(boxes, 2u + kSuspendedMilliseconds / quiet);
    EXPECT_LE(f.MessageQueue().Waiting(), TMessageQueue::kWaitingLimit);
    for (const TRecordedMessage& message : messages) EXPECT_FALSE(message.Text.isEmpty());

    EXPECT_TRUE(RunsForASecondWithoutRestart(20000)) << "the stream recovers by itself";
    f.PlayButton->click();
    EXPECT_EQ(f.PlayButton->text(), "Start");
    std::printf("[ info ] %d restarts and %zu boxes while the sink was suspended for %d ms\n",
                restarts, boxes, kSuspendedMilliseconds);
    for (size_t i = 0; i < boxes; ++i)
        std::printf("[ info ] box %zu: %s\n", i, qPrintable(messages[i].Text.replace('\n', " / ")));
}

}  // namespace
}  // namespace quorvel
