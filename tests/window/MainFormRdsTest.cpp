// The window's RDS: the context menu's dialog driven as a user drives it (a
// real modal dialog in its own event loop, worked from a timer inside it), what
// it publishes to the encoder, what the close writes into the settings file,
// the RadioText file followed and the carriers' precision.

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <vector>

#include "signal/CarrierTables.h"
#include "signal/RdsParams.h"
#include "tests/control/LoopbackClient.h"
#include "tests/rds/RdsDecoder.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/window/FormFixture.h"
#include "window/RdsDialog.h"

namespace quorvel {
namespace {

// Steps that a timer works through inside whatever modal loop is running: each
// waits until it is ready, then acts. An action may open a loop of its own
// (a menu entry that opens the dialog); the steps after it run inside that one.
class TModalSteps {
  public:
    struct TStep {
        std::function<bool()> Ready;
        std::function<void()> Act;
    };

    explicit TModalSteps(std::vector<TStep> steps) : steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(10);
    }
    bool AllDone() const { return acted_ == steps_.size(); }

  private:
    // Qt delivers no tick of a timer while its last one runs: an action that
    // opens a loop of its own runs from a call of its own, so that the ticks go on.
    void Tick() {
        if (next_ < steps_.size() && steps_[next_].Ready()) {
            const std::size_t step = next_++;
            QTimer::singleShot(0, &timer_, [this, step] {
                steps_[step].Act();
                ++acted_;
            });
        }
    }

    std::vector<TStep> steps_;
    std::size_t next_ = 0;   // the step whose turn it is
    std::size_t acted_ = 0;  // steps whose action has returned
    QTimer timer_;
};

TRdsDialog* OpenDialog() {
    return qobject_cast<TRdsDialog*>(QApplication::activeModalWidget());
}

// What the user types and ticks; unset fields stay as the dialog shows them.
struct TDialogInput {
    std::optional<bool> Send{};
    std::optional<QString> Pi{}, Ps{}, Rt{}, RtFile{}, Pty{}, Level{};
    std::optional<bool> Tp{}, Ta{}, Ct{}, Precise{};
    std::optional<bool> Protection{}, PeakControl{}, MpxLimit{};
    std::optional<double> MpxThreshold{};
    std::optional<QString> ControlPort{}, ControlAddress{}, ControlAllow{};
};

void Fill(TRdsDialog& d, const TDialogInput& in) {
    const auto tick = [](QCheckBox* box, const std::optional<bool>& value) {
        if (value)
            box->setChecked(*value);
    };
    const auto type = [](QLineEdit* edit, const std::optional<QString>& value) {
        if (value)
            edit->setText(*value);
    };
    tick(d.SendCheckBox, in.Send);
    type(d.PiEdit, in.Pi);
    type(d.PsEdit, in.Ps);
    type(d.RtEdit, in.Rt);
    type(d.RtFileEdit, in.RtFile);
    type(d.PtyEdit, in.Pty);
    type(d.LevelEdit, in.Level);
    tick(d.TpCheckBox, in.Tp);
    tick(d.TaCheckBox, in.Ta);
    tick(d.CtCheckBox, in.Ct);
    tick(d.PreciseCheckBox, in.Precise);
    tick(d.ProtectionCheckBox, in.Protection);
    tick(d.PeakControlCheckBox, in.PeakControl);
    tick(d.MpxLimitCheckBox, in.MpxLimit);
    if (in.MpxThreshold)
        d.MpxThresholdSpinBox->setValue(*in.MpxThreshold);
    type(d.ControlPortEdit, in.ControlPort);
    type(d.ControlAddressEdit, in.ControlAddress);
    type(d.ControlAllowEdit, in.ControlAllow);
}

TRdsContent PublishedContent() {
    TRdsContent content;
    EXPECT_TRUE(ReadRdsContent(content));
    return content;
}

// Simulated time runs four times faster than real time unless told; 25 ms buffers.
class MainFormRdsTest : public FormTest {
  protected:
    explicit MainFormRdsTest(double pace = 4.0)
        : FormTest(TSimOptions{TSimTiming::ThreadPerDevice, pace}) {}

    void SetUp() override {
        FormTest::SetUp();
        ResetRdsParams();
        WriteSettings("[Settings]\nBufferSize=19200\n");
    }

    // Opens the dialog from the menu entry, types `input` and presses OK.
    // Whether the dialog then closed; `shown` gets what it showed before OK.
    bool ConfirmDialog(TMainForm& f, const TDialogInput& input, QString* problem = nullptr,
                       bool* noteShown = nullptr) {
        bool closed = false;
        TModalSteps steps({
            {[] { return OpenDialog() != nullptr; },
             [&] {
                 TRdsDialog* d = OpenDialog();
                 if (noteShown)
                     *noteShown = d->PreciseNoteLabel->isVisibleTo(d);
                 Fill(*d, input);
                 d->Buttons->button(QDialogButtonBox::Ok)->click();
                 closed = !d->isVisible();
                 if (problem)
                     *problem = d->ProblemLabel->isVisibleTo(d) ? d->ProblemLabel->text() : "";
                 if (!closed)
                     d->Buttons->button(QDialogButtonBox::Cancel)->click();
             }},
        });
        f.RdsMenuItem->trigger();
        EXPECT_TRUE(steps.AllDone()) << "the dialog did not open";
        return closed;
    }

    void CancelDialog(TMainForm& f, const TDialogInput& input) {
        TModalSteps steps({
            {[] { return OpenDialog() != nullptr; },
             [&] {
                 Fill(*OpenDialog(), input);
                 OpenDialog()->Buttons->button(QDialogButtonBox::Cancel)->click();
             }},
        });
        f.RdsMenuItem->trigger();
        EXPECT_TRUE(steps.AllDone());
    }

    std::string WriteTextFile(const std::string& name, const std::string& content) {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static void RunFor(int milliseconds) { RunUntil([] { return false; }, milliseconds); }
};

TEST_F(MainFormRdsTest, RightClickOffersTheDialogAsTheOnlyEntry) {
    TMainForm& f = MakeForm();
    f.show();
    QStringList entries;
    bool dialogOpened = false;
    TModalSteps steps({
        {[] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
         [&] {
             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
             for (QAction* action : menu->actions())
                 entries << action->text();
             // Chosen with the keyboard, as a user may.
             QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
             QCoreApplication::sendEvent(menu, &down);
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QCoreApplication::sendEvent(menu, &enter);
         }},
        {[] { return OpenDialog() != nullptr; },
         [&] {
             dialogOpened = true;
             OpenDialog()->Buttons->button(QDialogButtonBox::Cancel)->click();
         }},
    });
    // A right click between the check boxes and the monitor panel.
    const QPoint free(250, 140);
    ASSERT_EQ(f.childAt(free), nullptr) << "the point must be the window's free area";
    QContextMenuEvent click(QContextMenuEvent::Mouse, free, f.mapToGlobal(free));
    QCoreApplication::sendEvent(&f, &click);
    RunUntil([&] { return steps.AllDone(); });
    EXPECT_EQ(entries, QStringList{"RDS…"});
    EXPECT_TRUE(dialogOpened);
}

TEST_F(MainFormRdsTest, OkPublishesAtOnceAndTheCloseSavesTheSection) {
    TMainForm& f = MakeForm();
    ASSERT_FALSE(PublishedContent().On);
    ASSERT_TRUE(ConfirmDialog(f, {.Send = true, .Pi = "c201", .Ps = "Quorvel", .Rt = "Now on air",
                                  .Pty = "10", .Level = "5.5", .Tp = true, .Ct = true}));

    const TRdsContent content = PublishedContent();
    EXPECT_TRUE(content.On);
    EXPECT_EQ(content.Pi, 0xC201);
    EXPECT_EQ(content.Ps, RdsServiceName("Quorvel"));
    EXPECT_EQ(content.Rt, RdsRadioText("Now on air"));
    EXPECT_EQ(content.Pty, 10);
    EXPECT_TRUE(content.Tp && content.Ct && !content.Ta);
    EXPECT_EQ(content.Level, RdsLevelFromTenths(55));

    EXPECT_TRUE(f.close());
    EXPECT_NE(SettingsContent().find("[RDS]\nEnabled=1\nPI=C201\nPS=Quorvel\nRT=Now on air\n"),
              std::string::npos)
        << SettingsContent();
    EXPECT_NE(SettingsContent().find("PTY=10\nTP=1\nCT=1\nLevel=5.5\n"), std::string::npos)
        << SettingsContent();
    EXPECT_EQ(SettingsContent().find("[Signal]"), std::string::npos) << "precision not touched";
}

struct RefusedCase {
    const char* what;
    TDialogInput input;
    const char* named;  // how the message starts: the field
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.what;
}

class MainFormRdsRefusedTest : public MainFormRdsTest,
                               public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(MainFormRdsRefusedTest, DialogStaysOpenNamingTheFieldAndNothingChanges) {
    const RefusedCase& c = GetParam();
    TMainForm& f = MakeForm();
    TDialogInput input = c.input;
    input.Send = true;
    if (!input.Pi)
        input.Pi = "C201";
    QString problem;
    EXPECT_FALSE(ConfirmDialog(f, input, &problem));
    EXPECT_TRUE(problem.startsWith(c.named)) << problem.toStdString();
    EXPECT_FALSE(PublishedContent().On);
    EXPECT_FALSE(f.FRds.On);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(SettingsContent().find("[RDS]"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Values, MainFormRdsRefusedTest,
    ::testing::Values(RefusedCase{"PI too long", {.Pi = "C2013"}, "PI: 'C2013' is no PI code"},
                      RefusedCase{"PI not hex", {.Pi = "XYZ"}, "PI: "},
                      RefusedCase{"PI missing", {.Pi = ""}, "PI: "},
                      RefusedCase{"PTY 32", {.Pty = "32"}, "PTY: '32'"},
                      RefusedCase{"level 11", {.Level = "11"}, "Level: '11'"},
                      RefusedCase{"level in hundredths", {.Level = "4.25"}, "Level: "},
                      RefusedCase{"control port 70000",
                                  {.ControlPort = "70000"},
                                  "Control port: '70000' is no port"},
                      RefusedCase{"control address a name",
                                  {.ControlAddress = "localhost"},
                                  "Control address: 'localhost' is no IPv4 or IPv6 address"},
                      RefusedCase{"allowed peer with a prefix too long",
                                  {.ControlAllow = "::1, 10.0.0.0/40"},
                                  "Allowed peers: '10.0.0.0/40' is no peer address"},
                      RefusedCase{"RadioText file missing",
                                  {.RtFile = "/nonexistent/now-playing.txt"},
                                  "The RadioText file \"/nonexistent/now-playing.txt\" does not exist"}));

TEST_F(MainFormRdsTest, CancelChangesNothing) {
    WriteSettings("[Settings]\nBufferSize=19200\n[RDS]\nPI=C201\nPS=Old\n");
    TMainForm& f = MakeForm();
    const TRdsContent before = PublishedContent();
    ASSERT_TRUE(before.On);
    CancelDialog(f, {.Send = false, .Ps = "New", .Precise = true});
    EXPECT_EQ(PublishedContent(), before);
    EXPECT_EQ(CarrierTables.Precision, TCarrierPrecision::Recurrence);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(SettingsContent().substr(SettingsContent().find("[RDS]")), "[RDS]\nPI=C201\nPS=Old\n");
}

TEST_F(MainFormRdsTest, AFileWithoutTheSectionsIsSavedWithoutThem) {
    TMainForm& f = MakeForm();
    EXPECT_FALSE(PublishedContent().On);
    EXPECT_EQ(CarrierTables.Precision, TCarrierPrecision::Recurrence);
    // OK with the dialog as it opened sets nothing either.
    EXPECT_TRUE(ConfirmDialog(f, {}));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(SettingsContent().find("[RDS]"), std::string::npos) << SettingsContent();
    EXPECT_EQ(SettingsContent().find("[Signal]"), std::string::npos) << SettingsContent();
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainFormRdsTest, CreationPublishesTheFileAndBuildsTheChosenCarriers) {
    WriteSettings(
        "[Settings]\nBufferSize=19200\n[RDS]\nPI=0x2f\nPS=Radio\nRT=Hello\nPTY=3\n"
        "[Signal]\nPreciseCarriers=1\n");
    TMainForm& f = MakeForm();
    const TRdsContent content = PublishedContent();
    EXPECT_TRUE(content.On);
    EXPECT_EQ(content.Pi, 0x2F);
    EXPECT_EQ(content.Ps, RdsServiceName("Radio"));
    EXPECT_EQ(content.Rt, RdsRadioText("Hello"));
    EXPECT_EQ(content.Pty, 3);
    EXPECT_EQ(content.Level, RdsLevelFromTenths(40));
    EXPECT_EQ(CarrierTables.Precision, TCarrierPrecision::ExactPeriod);
    EXPECT_TRUE(f.close());
    EXPECT_NE(SettingsContent().find("[RDS]\nPI=0x2f\nPS=Radio\n"), std::string::npos)
        << "nothing changed, nothing rewritten";
}

TEST_F(MainFormRdsTest, AnUnreadableValueIsToldOnceAndStaysInTheFile) {
    WriteSettings("[Settings]\nBufferSize=19200\n[RDS]\nPI=C201\nPTY=99\n");
    TMainForm& f = MakeForm();
    ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }));
    RunFor(100);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].Text.contains("[RDS] PTY: '99'")) << messages[0].Text.toStdString();
    EXPECT_TRUE(PublishedContent().On) << "the other values stand";
    EXPECT_TRUE(f.close());
    EXPECT_NE(SettingsContent().find("PTY=99\n"), std::string::npos);
}

TEST_F(MainFormRdsTest, ARadioTextFileMissingAtCreationIsToldOnceAndRdsStaysOn) {
    WriteSettings("[Settings]\nBufferSize=19200\n[RDS]\nPI=C201\nRT=typed\nRTFile=" + folder +
                  "/gone.txt\n");
    MakeForm();
    EXPECT_TRUE(messages.empty()) << "no box while the window is being made";
    ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }));
    RunFor(1500);  // another look at the file
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].Text.contains("gone.txt")) << messages[0].Text.toStdString();
    EXPECT_EQ(messages[0].Caption, "RDS");
    const TRdsContent content = PublishedContent();
    EXPECT_TRUE(content.On);
    EXPECT_EQ(content.Rt, RdsRadioText("")) << "the file's text, not the typed one";
}

// The stages in front of the multiplex: read from the file at creation, put to
// work at once from the dialog (also while streaming), written back only when
// changed.
TEST_F(MainFormRdsTest, ProtectionFilterAndPeakControlFollowTheDialogAndTheFile) {
    WriteSettings("[Settings]\nBufferSize=19200\n[Signal]\nPeakControl=1\n");
    TMainForm& f = MakeForm();
    EXPECT_FALSE(ChainParams.ProtectionFilterOn.load());
    EXPECT_TRUE(ChainParams.PeakControlOn.load());
    f.PlayButton->click();
    ASSERT_EQ(f.PlayButton->text(), "Stop");
    ASSERT_TRUE(ConfirmDialog(f, {.Protection = true, .PeakControl = false}));
    EXPECT_TRUE(ChainParams.ProtectionFilterOn.load());
    EXPECT_FALSE(ChainParams.PeakControlOn.load());
    f.PlayButton->click();
    EXPECT_TRUE(f.close());
    EXPECT_NE(SettingsContent().find("[Signal]\nPeakControl=0\nProtectionFilter=1\n"),
              std::string::npos)
        << SettingsContent();
    PublishSignalStages({});
}

// The MPX power limiter and its threshold: read from the file at creation,
// put to work at once from the dialog (also while streaming), written back
// only when changed; the threshold box takes no more than its range.
TEST_F(MainFormRdsTest, MpxPowerLimitFollowsTheDialogAndTheFile) {
    WriteSettings("[Settings]\nBufferSize=19200\n[Signal]\nMpxPowerLimit=1\nMpxPowerThreshold=-2.5\n");
    TMainForm& f = MakeForm();
    EXPECT_TRUE(ChainParams.MpxPowerLimitOn.load());
    EXPECT_EQ(ChainParams.MpxPowerThresholdDbr.load(), -2.5f);
    f.PlayButton->click();
    ASSERT_EQ(f.PlayButton->text(), "Stop");
    ASSERT_TRUE(ConfirmDialog(f, {.MpxLimit = false, .MpxThreshold = 1.5}));
    EXPECT_FALSE(ChainParams.MpxPowerLimitOn.load());
    EXPECT_EQ(ChainParams.MpxPowerThresholdDbr.load(), 1.5f);
    ASSERT_TRUE(ConfirmDialog(f, {.MpxLimit = true, .MpxThreshold = 9.0}));
    EXPECT_TRUE(ChainParams.MpxPowerLimitOn.load());
    EXPECT_EQ(ChainParams.MpxPowerThresholdDbr.load(), 3.0f) << "the box's top";
    f.PlayButton->click();
    EXPECT_TRUE(f.close());
    EXPECT_NE(SettingsContent().find("[Signal]\nMpxPowerLimit=1\nMpxPowerThreshold=3\n"),
              std::string::npos)
        << SettingsContent();
    PublishSignalStages({});
}

// A PS or RadioText longer than RDS carries cannot be typed; beside each the
// dialog counts the characters left, as RDS counts them (one per character).
TEST_F(MainFormRdsTest, TextsStopAtWhatRdsCarriesAndShowWhatIsLeft) {
    TRdsSettings settings;
    settings.Ps = "Café";
    TRdsDialog d(settings, false, {}, {}, false);
    EXPECT_EQ(d.PsLeftLabel->text(), "4 left");
    EXPECT_EQ(d.RtLeftLabel->text(), "64 left");
    d.PsEdit->setFocus();
    d.PsEdit->end(false);
    for (QChar c : QStringLiteral(" FM Nord")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(d.PsEdit, &press);
    }
    EXPECT_EQ(d.PsEdit->text(), "Café FM ");
    EXPECT_EQ(d.PsLeftLabel->text(), "0 left");
    for (int i = 0; i < 70; ++i) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("r"));
        QApplication::sendEvent(d.RtEdit, &press);
    }
    EXPECT_EQ(d.RtEdit->text(), QString(64, 'r'));
    EXPECT_EQ(d.RtLeftLabel->text(), "0 left");
    d.RtEdit->backspace();
    EXPECT_EQ(d.RtLeftLabel->text(), "1 left");
}

TEST_F(MainFormRdsTest, PreciseCarriersAreBuiltAtOnceWhenStopped) {
    TMainForm& f = MakeForm();
    ASSERT_EQ(CarrierTables.Precision, TCarrierPrecision::Recurrence);
    bool noteShown = true;
    ASSERT_TRUE(ConfirmDialog(f, {.Precise = true}, nullptr, &noteShown));
    EXPECT_FALSE(noteShown);
    EXPECT_EQ(CarrierTables.Precision, TCarrierPrecision::ExactPeriod);
    EXPECT_NE(CarrierTables.PilotTable, nullptr);
    EXPECT_TRUE(f.close());
    EXPECT_NE(SettingsContent().find("[Signal]\nPreciseCarriers=1\n"), std::string::npos);
    EXPECT_EQ(SettingsContent().find("[RDS]"), std::string::npos);
}

TEST_F(MainFormRdsTest, PreciseCarriersChosenWhileStreamingComeAtTheNextStart) {
    TMainForm& f = MakeForm();
    f.PlayButton->click();
    ASSERT_EQ(f.PlayButton->text(), "Stop");
    ASSERT_TRUE(RunUntil([&] { return sim.FramesPlayed(WAVE_MAPPER) > 0; }));
    bool noteShown = false;
    ASSERT_TRUE(ConfirmDialog(f, {.Precise = true}, nullptr, &noteShown));
    EXPECT_TRUE(noteShown);
    EXPECT_EQ(CarrierTables.Precision, TCarrierPrecision::Recurrence) << "tables in use";
    f.PlayButton->click();
    ASSERT_EQ(f.PlayButton->text(), "Start");
    EXPECT_EQ(CarrierTables.Precision, TCarrierPrecision::Recurrence) << "a stop builds nothing";
    f.PlayButton->click();
    EXPECT_EQ(CarrierTables.Precision, TCarrierPrecision::ExactPeriod);
    ASSERT_TRUE(RunUntil([&] { return sim.FramesPlayed(WAVE_MAPPER) > 19200; }));
    f.PlayButton->click();
    EXPECT_EQ(sim.ContractViolations(), 0u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainFormRdsTest, TheRadioTextFollowsItsFileAndAGoneFileIsToldOnce) {
    const std::string path = WriteTextFile("now-playing.txt", "\xEF\xBB\xBF" "First song\r\nartist\n");
    TMainForm& f = MakeForm();
    ASSERT_TRUE(ConfirmDialog(
        f, {.Send = true, .Pi = "C201", .Rt = "not this", .RtFile = QString::fromStdString(path)}));
    EXPECT_EQ(PublishedContent().Rt, RdsRadioText("First song"));

    WriteTextFile("now-playing.txt", "Second song\n");
    EXPECT_TRUE(RunUntil([] { return PublishedContent().Rt == RdsRadioText("Second song"); }));

    std::filesystem::remove(path);
    ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }));
    RunFor(2500);  // two more looks at the file
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].Text.contains("now-playing.txt")) << messages[0].Text.toStdString();
    EXPECT_TRUE(messages[0].Text.contains("last text stays on air"));
    EXPECT_EQ(PublishedContent().Rt, RdsRadioText("Second song"));
    EXPECT_TRUE(PublishedContent().On);

    // Back again: followed again, and a later loss is told again.
    WriteTextFile("now-playing.txt", "Third song\n");
    EXPECT_TRUE(RunUntil([] { return PublishedContent().Rt == RdsRadioText("Third song"); }));
}

// The RDS table bytes of a text as a receiver shows them.
std::string OnAir(const std::string& text, std::size_t width) {
    std::string bytes;
    for (uint8_t c : RdsCharacters(text))
        bytes.push_back(static_cast<char>(c));
    bytes.resize(std::max(bytes.size(), width), ' ');
    return bytes;
}

std::vector<std::string> Texts(const std::vector<test::TRdsCompletedText>& completed) {
    std::vector<std::string> texts;
    for (const auto& t : completed)
        if (texts.empty() || texts.back() != t.Bytes)
            texts.push_back(t.Bytes);
    return texts;
}

// The longest buffers (200 ms) at twice the pace of real devices, so that a
// busy machine does not starve the stream into a restart, which would break
// the data stream; the output is captured through the service panel and read
// by the tests' receiver.
class MainFormRdsOnAirTest : public MainFormRdsTest {
  protected:
    MainFormRdsOnAirTest() : MainFormRdsTest(2.0) {}

    void TearDown() override {
        if (!previous_.empty())
            std::filesystem::current_path(previous_);
        MainFormRdsTest::TearDown();
    }

    TMainForm& MakeCapturingForm(const std::string& settings) {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder);  // where the capture file goes
        WriteSettings(settings);
        TMainForm& f = MakeForm();
        TypeIntoMonitor("kelvaro");
        f.WriteToFileCheckBox->setChecked(true);
        return f;
    }

    // Until `seconds` more of output have been played.
    bool PlayFor(int seconds) {
        const uint64_t from = sim.FramesPlayed(WAVE_MAPPER);
        return RunUntil(
            [&] { return sim.FramesPlayed(WAVE_MAPPER) > from + uint64_t(seconds) * 192000; },
            seconds * 1000 + 10000);
    }

    test::TRdsDecoded DecodeCapture() {
        std::ifstream file(folder + "/output.raw", std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
        std::vector<float> output(bytes.size() / sizeof(float));
        std::memcpy(output.data(), bytes.data(), output.size() * sizeof(float));
        return test::DecodeRds(output.data(), output.size() / 2, 2);
    }

    std::filesystem::path previous_;
};

TEST_F(MainFormRdsOnAirTest, WhatTheDialogSetsGoesOnAirAndAChangeWhileStreamingFollows) {
    TMainForm& f = MakeCapturingForm("[Settings]\nBufferSize=768000\n");
    ASSERT_TRUE(ConfirmDialog(f, {.Send = true, .Pi = "C201", .Ps = "QUORVEL", .Rt = "First text",
                                  .Pty = "10", .Tp = true}));
    f.PlayButton->click();
    // Long enough for the whole RadioText behind the silence the stream starts with.
    ASSERT_TRUE(PlayFor(3));
    ASSERT_TRUE(ConfirmDialog(f, {.Ps = "CHANGED", .Rt = "Second text"}));
    ASSERT_TRUE(PlayFor(3));
    f.PlayButton->click();
    ASSERT_EQ(f.Engine().Rc.load(), 0) << "an automatic restart breaks the data stream";

    const test::TRdsDecoded rds = DecodeCapture();
    ASSERT_TRUE(rds.Synchronised);
    EXPECT_EQ(rds.BadBlocks, 0u) << "of " << rds.GoodBlocks;
    EXPECT_EQ(rds.Pi, 0xC201);
    EXPECT_EQ(rds.Pty, 10);
    EXPECT_TRUE(rds.Tp);
    EXPECT_EQ(Texts(rds.ServiceNames),
              (std::vector<std::string>{OnAir("QUORVEL", 8), OnAir("CHANGED", 8)}));
    EXPECT_EQ(Texts(rds.RadioTexts),
              (std::vector<std::string>{OnAir("First text", 0), OnAir("Second text", 0)}));
    ASSERT_GE(rds.RadioTexts.size(), 2u);
    EXPECT_NE(rds.RadioTexts.front().AbFlag, rds.RadioTexts.back().AbFlag)
        << "a new text turns the A/B flag";
    EXPECT_TRUE(messages.empty());
}

// A playout system on the loopback address changes the name while the window
// streams: the change is on air in the captured output (read by the tests'
// receiver) and is what the RDS dialog opens with.
TEST_F(MainFormRdsOnAirTest, ALineCommandOverTheNetworkGoesOnAirAndIntoTheDialog) {
    const uint16_t port = test::FreeLoopbackPort();
    TMainForm& f = MakeCapturingForm("[Settings]\nBufferSize=768000\n[RDS]\nPI=C201\nPS=QUORVEL\n"
                                     "[Control]\nPort=" +
                                     std::to_string(port) + "\n");
    f.PlayButton->click();
    ASSERT_TRUE(PlayFor(2));
    test::TClientSocket playout(SOCK_STREAM, port);
    ASSERT_TRUE(playout.Connected) << "nothing listens on port " << port;
    playout.Send("PS=NETWORK\nTA=1\n");
    // The answers come from the server's thread; the window's loop runs meanwhile.
    EXPECT_TRUE(RunUntil([&] { return playout.Take() == "OK\nOK\n"; })) << playout.Received;
    ASSERT_TRUE(RunUntil([&] { return f.FRds.Ps == "NETWORK"; }));
    ASSERT_TRUE(PlayFor(2));
    f.PlayButton->click();
    ASSERT_EQ(f.Engine().Rc.load(), 0) << "an automatic restart breaks the data stream";

    QString shown;
    bool taTicked = false;
    TModalSteps steps({{[] { return OpenDialog() != nullptr; },
                        [&] {
                            shown = OpenDialog()->PsEdit->text();
                            taTicked = OpenDialog()->TaCheckBox->isChecked();
                            OpenDialog()->Buttons->button(QDialogButtonBox::Cancel)->click();
                        }}});
    f.RdsMenuItem->trigger();
    ASSERT_TRUE(steps.AllDone());
    EXPECT_EQ(shown, "NETWORK");
    EXPECT_TRUE(taTicked);

    const test::TRdsDecoded rds = DecodeCapture();
    ASSERT_TRUE(rds.Synchronised);
    EXPECT_EQ(rds.BadBlocks, 0u) << "of " << rds.GoodBlocks;
    EXPECT_EQ(Texts(rds.ServiceNames),
              (std::vector<std::string>{OnAir("QUORVEL", 8), OnAir("NETWORK", 8)}));
    EXPECT_TRUE(rds.Ta);
    EXPECT_TRUE(messages.empty());
}

// A port another program holds: one box names the port and the system's
// reason, and the window streams without the server.
TEST_F(MainFormRdsTest, APortThatCannotBeBoundIsToldOnceAndTheWindowStreams) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    WriteSettings("[Settings]\nBufferSize=19200\n[RDS]\nPI=C201\n[Control]\nPort=" + port + "\n");

    TMainForm& f = MakeForm();
    EXPECT_TRUE(messages.empty()) << "no box while the window is being made";
    ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }));
    f.PlayButton->click();
    EXPECT_TRUE(RunUntil([&] { return sim.FramesPlayed(WAVE_MAPPER) > 192000; }));
    f.PlayButton->click();
    ::close(holder);
    ASSERT_EQ(messages.size(), 1u);
    const std::string text = messages[0].Text.toStdString();
    for (const std::string& part :
         {std::string("RDS control server is off"), "127.0.0.1 port " + port, std::string("in use")})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    EXPECT_TRUE(PublishedContent().On) << "RDS itself stays on";
}

// The dialog's port turns the server on at once, and the close keeps it in
// the settings file, beside the RDS the dialog set.
TEST_F(MainFormRdsTest, TheDialogTurnsTheControlServerOnAndTheCloseSavesIt) {
    const uint16_t port = test::FreeLoopbackPort();
    TMainForm& f = MakeForm();
    ASSERT_TRUE(ConfirmDialog(f, {.Send = true, .Pi = "C201", .ControlPort = QString::number(port)}));
    test::TClientSocket playout(SOCK_STREAM, port);
    ASSERT_TRUE(playout.Connected) << "nothing listens on port " << port;
    playout.Send("PS=DIALOG\n");
    EXPECT_TRUE(RunUntil([&] { return playout.Take() == "OK\n"; })) << playout.Received;
    EXPECT_TRUE(RunUntil([] { return PublishedContent().Ps == RdsServiceName("DIALOG"); }));
    EXPECT_TRUE(f.close());
    EXPECT_NE(SettingsContent().find("[Control]\nPort=" + std::to_string(port) + "\n"),
              std::string::npos)
        << SettingsContent();
    EXPECT_EQ(SettingsContent().find("Address="), std::string::npos) << "defaults stay unwritten";
    EXPECT_TRUE(messages.empty());
}

// The clock group's fields for `utc`, from the calendar date by the formula
// of the RDS standard's annex, apart from the code under test.
TRdsClock ClockFromCalendar(std::time_t utc, int offsetHalfHours) {
    std::tm t{};
    gmtime_r(&utc, &t);
    const int year = t.tm_year, month = t.tm_mon + 1;  // years since 1900
    const int l = month <= 2 ? 1 : 0;
    TRdsClock clock;
    clock.Mjd = uint32_t(14956 + t.tm_mday + int((year - l) * 365.25) +
                         int((month + 1 + l * 12) * 30.6001));
    clock.Hour = uint8_t(t.tm_hour);
    clock.Minute = uint8_t(t.tm_min);
    clock.OffsetHalfHours = int8_t(offsetHalfHours);
    return clock;
}

TEST_F(MainFormRdsTest, TheClockIsPublishedWhileStreaming) {
    const test::ScopedTimeZone india("<+0530>-5:30");  // 11 half hours east of UTC
    TMainForm& f = MakeForm();
    ASSERT_TRUE(ConfirmDialog(f, {.Send = true, .Pi = "C201", .Ct = true}));
    EXPECT_EQ(ReadRdsClockWord(), 0u) << "no stream, no clock";
    const std::time_t before = std::time(nullptr);
    f.PlayButton->click();
    EXPECT_TRUE(RunUntil([] { return ReadRdsClockWord() != 0; }));
    const TRdsClock clock = UnpackRdsClock(ReadRdsClockWord());
    const std::time_t after = std::time(nullptr);
    // The minute may turn between the click and the read.
    EXPECT_TRUE(clock == ClockFromCalendar(before, 11) || clock == ClockFromCalendar(after, 11))
        << "MJD " << clock.Mjd << ", " << int(clock.Hour) << ":" << int(clock.Minute) << ", "
        << int(clock.OffsetHalfHours) << " half hours; now MJD "
        << ClockFromCalendar(after, 11).Mjd;
    f.PlayButton->click();
    EXPECT_EQ(sim.ContractViolations(), 0u);
}

}  // namespace
}  // namespace quorvel
