// What the user meets of the engine's failures in the window, on simulated
// devices with threads of their own: a "Start error" in a real modal box, a
// device that fails again and again, and the "Write to file" box after a file
// error.

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/window/FormFixture.h"

namespace quorvel {
namespace {

constexpr TSimDirection kIn = TSimDirection::In;
constexpr TSimDirection kOut = TSimDirection::Out;
constexpr std::array<int, 2> kDeviceIds{WAVE_MAPPER, 0};

// Plays the user in front of the window's message boxes: looks every 10 ms,
// from inside the open box's own event loop, and presses OK when `CloseWhen`
// (given the box's number, from 0) says so, noting what the box said.
class TBoxCloser {
  public:
    struct TClosedBox {
        QString Text;
        QString Caption;
    };

    TBoxCloser() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start();
    }

    std::function<bool(int box)> CloseWhen = [](int) { return true; };
    std::vector<TClosedBox> Closed;
    int Opened = 0;

  private:
    void Look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        if (!seen_) {
            seen_ = true;
            ++Opened;
        }
        if (!CloseWhen(Opened - 1))
            return;
        Closed.push_back({box->text(), box->windowTitle()});
        seen_ = false;
        box->button(QMessageBox::Ok)->click();
    }

    QTimer timer_;
    bool seen_ = false;  // the open box has been counted
};

// Simulated time runs four times faster than real time; 25 ms buffers.
class MainFormMessagesTest : public FormTest {
  protected:
    MainFormMessagesTest() : FormTest(TSimOptions{TSimTiming::ThreadPerDevice, 4.0}) {}

    void SetUp() override {
        FormTest::SetUp();
        WriteSettings("[Settings]\nBufferSize=19200\n");
    }

    // The window as the user has it: its messages in real modal boxes.
    TMainForm& MakeFormWithMessageBoxes() {
        form.reset();
        TMainFormOptions options;
        options.SettingsPath = settingsPath;
        form = std::make_unique<TMainForm>(sim, std::move(options));
        return *form;
    }

    // Messages recorded by a sink that returns without running any event, but
    // only after a moment: the device's own thread, meanwhile, goes on.
    TMainForm& MakeFormWithSlowSink() {
        form.reset();
        TMainFormOptions options;
        options.SettingsPath = settingsPath;
        options.MessageSink = [this](const QString& text, const QString& caption) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            messages.push_back({text, caption});
        };
        form = std::make_unique<TMainForm>(sim, std::move(options));
        return *form;
    }

    static void RunFor(int milliseconds) {
        RunUntil([] { return false; }, milliseconds);
    }

    bool AnyDeviceOpen() const {
        for (int id : kDeviceIds) {
            if (sim.IsOpen(kIn, id) || sim.IsOpen(kOut, id))
                return true;
        }
        return false;
    }
    uint32_t OutputOpens() const {
        return sim.OpenCount(kOut, WAVE_MAPPER) + sim.OpenCount(kOut, 0);
    }
    uint64_t FramesPlayed() const { return sim.FramesPlayed(WAVE_MAPPER) + sim.FramesPlayed(0); }
    // Every output write from the nth on fails; nth 0 ends the fault.
    void FailOutputWrites(uint32_t nth) {
        for (int id : kDeviceIds)
            sim.FailCall(kOut, id, TSimCall::Queue, nth, MMSYSERR_ERROR, 1'000'000'000);
    }
};

// --- "Start error" -------------------------------------------------------------

struct TStartErrorCase {
    const char* Name;
    bool RealMessageBox;       // or a sink that returns without running events
    uint32_t RestartFailures;  // 2: the recovery's own restart fails too
};

void PrintTo(const TStartErrorCase& c, std::ostream* out) {
    *out << c.Name;
}

class StartErrorInTheWindow : public MainFormMessagesTest,
                              public ::testing::WithParamInterface<TStartErrorCase> {};

// The output cannot start and, as a PortAudio stream does, hands its primed
// buffers back at once. Whether the box runs its own event loop (timers fire
// in it) or returns at once, the window ends stopped and stays so.
TEST_P(StartErrorInTheWindow, EndsCleanlyStopped) {
    const TStartErrorCase& c = GetParam();
    for (int id : kDeviceIds) {
        sim.GiveUpOnFailedStart(kOut, id, true);
        sim.FailCall(kOut, id, TSimCall::Restart, 1, MMSYSERR_ERROR, c.RestartFailures);
    }
    TMainForm& f = c.RealMessageBox ? MakeFormWithMessageBoxes() : MakeFormWithSlowSink();
    TBoxCloser closer;
    // A stop that never ends is ended from outside, and the test fails.
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        hung = true;
        for (int id : kDeviceIds) {
            sim.Disappear(kIn, id);
            sim.Disappear(kOut, id);
        }
    });
    watchdog.start(8000);

    f.PlayButton->click();
    auto shown = [&] {
        std::vector<std::pair<std::string, std::string>> boxes;
        if (c.RealMessageBox) {
            for (const auto& box : closer.Closed)
                boxes.emplace_back(box.Text.toStdString(), box.Caption.toStdString());
        } else {
            for (const auto& message : messages)
                boxes.emplace_back(message.Text.toStdString(), message.Caption.toStdString());
        }
        return boxes;
    };
    EXPECT_FALSE(hung) << "the stop after the failed start never ended";
    const std::vector<std::pair<std::string, std::string>> startError{{"Start error: 1", "error"}};
    EXPECT_EQ(shown(), startError);
    EXPECT_EQ(f.PlayButton->text(), "Start");
    EXPECT_TRUE(f.InputComboBox->isEnabled() && f.OutputComboBox->isEnabled() &&
                f.BufferBar->isEnabled());
    EXPECT_FALSE(f.StopTimer->isActive());
    EXPECT_FALSE(f.Engine().FRestartPending.load());
    EXPECT_EQ(f.Engine().Rc.load(), 0);
    EXPECT_EQ(f.Engine().OutRing.Memory, nullptr);
    EXPECT_FALSE(AnyDeviceOpen());

    // Nothing starts by itself afterwards.
    RunFor(500);
    EXPECT_FALSE(hung);
    EXPECT_EQ(OutputOpens(), 1u);
    EXPECT_EQ(f.PlayButton->text(), "Start");
    EXPECT_EQ(shown(), startError);
    EXPECT_EQ(sim.ContractViolations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Boxes, StartErrorInTheWindow,
                         ::testing::Values(TStartErrorCase{"RealBox", true, 1},
                                           TStartErrorCase{"RealBoxRecoveryFailsToo", true, 2},
                                           TStartErrorCase{"ReturningSink", false, 1},
                                           TStartErrorCase{"ReturningSinkRecoveryFailsToo", false,
                                                           2}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- a device that fails again and again -----------------------------------------

// Every output write after the primed ones fails: the stream starves and
// restarts over and over, and each attempt reports "Wave out error: 1" again,
// from the notification thread and from the restart's priming. The user sees
// one box at a time with the count, the restarts go on while it is open, and
// the stream recovers once the device works again.
TEST_F(MainFormMessagesTest, FailingDeviceDoesNotBuryTheWindow) {
    TMainForm& f = MakeFormWithMessageBoxes();
    TBoxCloser closer;
    constexpr int kRestartsUnderTheBox = 15;
    int32_t restartsWhenOpened = -1;
    QElapsedTimer secondBoxOpen;
    closer.CloseWhen = [&](int box) {
        if (box != 1)
            return true;  // the first at once, any later one too
        // The second stays open while the stream keeps restarting under it.
        if (restartsWhenOpened < 0) {
            restartsWhenOpened = f.Engine().Rc.load();
            secondBoxOpen.start();
        }
        return f.Engine().Rc.load() >= restartsWhenOpened + kRestartsUnderTheBox ||
               secondBoxOpen.elapsed() > 20000;
    };
    f.PlayButton->click();
    FailOutputWrites(2);  // the primed buffers and the fifth silent one go out
    ASSERT_TRUE(RunUntil([&] { return closer.Closed.size() >= 2; }, 30000));
    const int32_t restartsWhenClosed = f.Engine().Rc.load();

    EXPECT_EQ(closer.Opened, 2);
    EXPECT_GE(restartsWhenClosed, restartsWhenOpened + kRestartsUnderTheBox)
        << "the automatic restart goes on while a box is open";
    // The message comes first and exact; the count, if any, below it.
    const QString counted = QStringLiteral("Wave out error: 1\n\n(repeated ");
    const QString first = closer.Closed[0].Text;
    EXPECT_TRUE(first == "Wave out error: 1" || first.startsWith(counted)) << first.toStdString();
    EXPECT_EQ(closer.Closed[0].Caption, "error");
    const QString second = closer.Closed[1].Text;
    ASSERT_TRUE(second.startsWith(counted)) << second.toStdString();
    EXPECT_GE(second.mid(counted.size()).section(' ', 0, 0).toInt(), kRestartsUnderTheBox);
    EXPECT_LE(f.MessageQueue().Waiting(), TMessageQueue::kWaitingLimit);

    // The device works again: the stream runs on by itself.
    FailOutputWrites(0);
    const uint64_t playedBefore = FramesPlayed();
    ASSERT_TRUE(RunUntil(
        [&] {
            return FramesPlayed() > playedBefore + kSimSampleRate &&
                   f.PlayButton->text() == "Stop" && !f.Engine().FStopping.load();
        },
        20000));
    f.PlayButton->click();
    EXPECT_EQ(f.PlayButton->text(), "Start");
    EXPECT_FALSE(AnyDeviceOpen());
}

// --- real-time priority refused ----------------------------------------------------

// The device layer's threads run at normal priority: the window says so in one
// box, once, however often the user starts, and streams all the same.
TEST_F(MainFormMessagesTest, RefusedRealtimePriorityIsToldOnce) {
    const std::string note = "no real-time priority for the audio threads (Operation not permitted)";
    sim.SetSchedulingNote(note);
    TMainForm& f = MakeFormWithMessageBoxes();
    TBoxCloser closer;
    // The read-out tick, about once a second, tells it while the stream runs.
    f.PlayButton->click();
    ASSERT_TRUE(RunUntil([&] { return !closer.Closed.empty(); }, 10000));
    EXPECT_EQ(f.PlayButton->text(), "Stop") << "it streams all the same";
    f.PlayButton->click();
    // Another start, as long again: nothing more.
    f.PlayButton->click();
    const uint64_t played = FramesPlayed();
    ASSERT_TRUE(RunUntil([&] { return FramesPlayed() > played + 12 * kSimSampleRate; }, 10000));
    f.PlayButton->click();
    EXPECT_EQ(f.PlayButton->text(), "Start");
    ASSERT_EQ(closer.Closed.size(), 1u);
    EXPECT_EQ(closer.Closed[0].Text.toStdString(), note);
    EXPECT_EQ(closer.Closed[0].Caption, "Warning");
}

// --- the "Write to file" box ---------------------------------------------------------

class InWorkingFolder {
  public:
    explicit InWorkingFolder(const std::string& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InWorkingFolder() { std::filesystem::current_path(previous_); }

  private:
    std::filesystem::path previous_;
};

// A capture file that cannot be written switches capture off; the box follows,
// and ticking it again captures again.
TEST_F(MainFormMessagesTest, WriteToFileBoxFollowsCaptureSwitchingItselfOff) {
    const InWorkingFolder inFolder(folder);
    std::filesystem::create_symlink("/dev/full", "output.raw");
    TMainForm& f = MakeForm();
    TypeIntoMonitor("kelvaro");
    f.WriteToFileCheckBox->setChecked(true);
    f.PlayButton->click();
    ASSERT_TRUE(RunUntil([&] { return !f.WriteToFileCheckBox->isChecked(); }));
    EXPECT_FALSE(f.Engine().CaptureEnabled());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, "Write to file error: " + QString::number(ENOSPC));
    EXPECT_EQ(f.PlayButton->text(), "Stop") << "the stream goes on";

    std::filesystem::remove("output.raw");
    f.WriteToFileCheckBox->setChecked(true);
    EXPECT_TRUE(f.Engine().CaptureEnabled());
    ASSERT_TRUE(RunUntil([&] {
        return std::filesystem::exists("output.raw") &&
               std::filesystem::file_size("output.raw") > 0;
    }));
    f.PlayButton->click();
    f.WriteToFileCheckBox->setChecked(false);
}

// The report may arrive after the user has ticked the box again: it stays ticked.
TEST_F(MainFormMessagesTest, LateCaptureOffReportLeavesABoxTickedAgain) {
    TMainForm& f = MakeForm();
    TypeIntoMonitor("kelvaro");
    f.WriteToFileCheckBox->setChecked(true);
    std::thread notifier([&] { f.CaptureSwitchedOff(); });
    notifier.join();
    FormTest::ProcessPendingEvents();
    EXPECT_TRUE(f.WriteToFileCheckBox->isChecked());
    EXPECT_TRUE(f.Engine().CaptureEnabled());
    f.WriteToFileCheckBox->setChecked(false);
}

}  // namespace
}  // namespace quorvel
