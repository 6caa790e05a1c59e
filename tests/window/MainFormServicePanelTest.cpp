// The hidden service panel: the key word, the counter lines and its controls.

#include <ostream>

#include "tests/window/FormFixture.h"

namespace quorvel {
namespace {

using MainFormServicePanelTest = FormTest;

// One run of key presses and the state the panel must be in after the last of them, not at some
// point in between.
struct TypingCase {
    const char* typed;
    bool open;
};

// Readable test names.
void PrintTo(const TypingCase& c, std::ostream* os) {
    // A raw tab would be hard to see in the test output, so it is spelled out; other characters
    // are printed as they are.
    for (const char* p = c.typed; *p; ++p)
        *os << (*p == '\t' ? std::string("<tab>") : std::string(1, *p));
}

class ServicePanelTypingTest : public FormTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(ServicePanelTypingTest, OpensOnlyOnTheWholeWord) {
    TMainForm& f = MakeForm();
    TypeIntoMonitor(GetParam().typed);
    EXPECT_EQ(f.FDebugMode, GetParam().open) << GetParam().typed;
    // The height, the button and the check box must change together with the flag: 384 when open,
    // 258 when closed.
    EXPECT_EQ(f.height(), GetParam().open ? 384 : 258);
    EXPECT_EQ(f.Button1->isEnabled(), GetParam().open);
    EXPECT_EQ(f.WriteToFileCheckBox->isEnabled(), GetParam().open);
}

// A wrong key drops the progress made: after "kelX" the whole word is needed again. That key does
// not begin a new word either, so in "kkelvaro" the second k is used up and "elvaro" matches
// nothing. A tab leaves the progress alone, capitals do not match, and the word typed twice opens
// the panel and closes it again.
INSTANTIATE_TEST_SUITE_P(
    Typing, ServicePanelTypingTest,
    ::testing::Values(TypingCase{"kelvaro", true}, TypingCase{"kelXkelvaro", true},
                      TypingCase{"kkelvaro", false}, TypingCase{"KELVARO", false},
                      TypingCase{"kelvarokelvaro", false}, TypingCase{"kel\tvaro", true}));

TEST_F(MainFormServicePanelTest, KeysTypedElsewhereAreNotSeen) {
    TMainForm& f = MakeForm();
    for (QChar character : QStringLiteral("kelvaro")) {
        // The character travels in the event's text, since the key code is unknown.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(f.PlayButton, &press);
    }
    EXPECT_FALSE(f.FDebugMode);
}

TEST_F(MainFormServicePanelTest, ClosingRestoresTheHeightAndKeepsTheCapture) {
    TMainForm& f = MakeForm();
    TypeIntoMonitor("kelvaro");
    f.WriteToFileCheckBox->setChecked(true);
    // The same word works as a toggle, so this second round closes the panel.
    TypeIntoMonitor("kelvaro");
    EXPECT_EQ(f.height(), 258);
    EXPECT_FALSE(f.Button1->isEnabled());
    EXPECT_TRUE(f.WriteToFileCheckBox->isChecked()) << "closing the strip only greys it";
    f.WriteToFileCheckBox->setChecked(false);
}

TEST_F(MainFormServicePanelTest, LinesFollowTheReadOutOnlyWhileOpen) {
    TMainForm& f = MakeForm();
    // A tick with the panel closed must leave the label at its initial text.
    f.PeakTimerTimer();
    EXPECT_EQ(f.DebugLabels[0]->text(), "DebugLabel1");
    TypeIntoMonitor("kelvaro");
    f.PeakTimerTimer();
    // No stream is started here, so the counters read after the tick still equal those the labels
    // were given.
    const std::array<std::string, 4> lines = f.Engine().CounterLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(f.DebugLabels[i]->text().toStdString(), lines[i]);
        EXPECT_LE(f.DebugLabels[i]->geometry().right(), f.width()) << "the line is not cut";
    }
    EXPECT_EQ(f.DebugLabels[0]->text().left(4), "Rc: ");
    EXPECT_EQ(f.DebugLabels[3]->text().left(10), "AddBytes: ");
}

// The multiplex power the encoder publishes, shown while the panel is open.
TEST_F(MainFormServicePanelTest, ShowsTheMpxPowerTheEncoderPublishes) {
    TMainForm& f = MakeForm();
    MeterReadings.MpxPowerDbr.store(-3.5f);
    TypeIntoMonitor("kelvaro");
    f.PeakTimerTimer();
    EXPECT_EQ(f.MpxPowerLabel->text(), "MPX power: -3.5 dBr");
    EXPECT_LE(f.MpxPowerLabel->geometry().right(), f.width()) << "the line is not cut";
    // 1.04 also checks the rounding to one decimal: it must be shown as 1.0.
    MeterReadings.MpxPowerDbr.store(1.04f);
    f.PeakTimerTimer();
    EXPECT_EQ(f.MpxPowerLabel->text(), "MPX power: 1.0 dBr") << "follows the reading";
    MeterReadings.MpxPowerDbr.store(-99.0f);
}

TEST_F(MainFormServicePanelTest, InterruptSkipsTheNextHundredInputCompletions) {
    TMainForm& f = MakeForm();
    TypeIntoMonitor("kelvaro");
    f.Button1->click();
    // With no stream running, no input completion uses up the count, so it still stands at exactly
    // 100.
    EXPECT_EQ(f.Engine().SkipCount.load(), 100);
}

}  // namespace
}  // namespace quorvel
