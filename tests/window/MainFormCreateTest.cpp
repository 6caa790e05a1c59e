// The window as it comes up with no settings file: design values, positions,
// captions, tab order, and the processing parameters it publishes.

#include <QFontMetrics>
#include <QStyle>

#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"
#include "tests/window/FormFixture.h"

namespace quorvel {
namespace {

using MainFormCreateTest = FormTest;

TEST_F(MainFormCreateTest, WithoutSettingsFileEverythingHasItsDesignValue) {
    TMainForm& f = MakeForm();
    EXPECT_EQ(f.windowTitle(), "Quorvel v1.30");
    EXPECT_EQ(f.pos(), QPoint(100, 100));
    EXPECT_EQ(f.size(), QSize(394, 258));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "the window is not resizable";
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);

    EXPECT_EQ(f.BufferBar->value(), 192000);
    EXPECT_EQ(f.Vol38k->value(), 1000);
    for (QCheckBox* box : {f.PreempCheckBox, f.ClipperCheckBox, f.BrickwallCheckBox, f.CheckPeak}) {
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
    }
    EXPECT_TRUE(f.Pre50uSRadio->isChecked());
    EXPECT_FALSE(f.Pre75uSRadio->isChecked());
    EXPECT_TRUE(f.Pre50uSRadio->isEnabled() && f.Pre75uSRadio->isEnabled());
    EXPECT_EQ(f.PlayButton->text(), "Start");
    EXPECT_EQ(f.Label5->text(), "250.0 mS.");
    EXPECT_EQ(f.Label21->text(), "100 %");
    EXPECT_FALSE(f.Button1->isEnabled());
    EXPECT_FALSE(f.WriteToFileCheckBox->isEnabled());
    EXPECT_FALSE(f.WriteToFileCheckBox->isChecked());
    EXPECT_TRUE(f.VUTimer->isActive() && f.PeakTimer->isActive()) << "the monitor runs";
    EXPECT_EQ(f.VUTimer->interval(), 40);
    EXPECT_EQ(f.PeakTimer->interval(), 1000);

    EXPECT_TRUE(ChainParams.PreEmphasisOn && ChainParams.ClipperOn && ChainParams.CutOffOn);
    EXPECT_EQ(ChainParams.Level38k.load(), 0.5f);
    EXPECT_EQ(ChainParams.PreEmphasisPole.load(), 0.4f);
    EXPECT_EQ(ChainParams.PreEmphasisGain.load(), 3.5f);
    EXPECT_NE(CarrierTables.PilotTable, nullptr) << "creation builds the carrier tables";
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainFormCreateTest, ControlsSitAtTheirDesignPlaces) {
    TMainForm& f = MakeForm();
    struct Place {
        QWidget* widget;
        QRect rect;
        const char* caption;  // nullptr: no caption to check
    };
    const Place places[] = {
        {f.Label1, {8, 12, 62, 13}, "Input device:"},
        {f.InputComboBox, {80, 8, 145, 21}, nullptr},
        {f.Label2, {8, 36, 70, 13}, "Output device:"},
        {f.OutputComboBox, {80, 32, 145, 21}, nullptr},
        {f.Label4, {8, 60, 52, 13}, "Buffer size:"},
        {f.BufferBar, {81, 58, 143, 16}, nullptr},
        {f.Label15, {8, 84, 51, 13}, "38k signal:"},
        {f.Vol38k, {81, 80, 143, 16}, nullptr},
        {f.PreempCheckBox, {8, 112, 89, 17}, "Pre-emphasis"},
        {f.Pre50uSRadio, {96, 112, 57, 17}, "50 uS"},
        {f.Pre75uSRadio, {152, 112, 57, 17}, "75 uS"},
        {f.ClipperCheckBox, {8, 130, 89, 17}, "Clipper"},
        {f.BrickwallCheckBox, {8, 148, 89, 17}, "15 kHz Cut-off"},
        {f.CheckPeak, {8, 166, 65, 17}, "Monitor"},
        {f.InterruptionLabel, {96, 168, 188, 13}, ""},  // empty before the first start
        {f.PlayButton, {112, 184, 75, 25}, "Start"},
        {f.Bevel1, {0, 211, 289, 10}, nullptr},
        {f.Label3, {40, 224, 201, 13}, nullptr},
        {f.Label6, {88, 238, 105, 13}, nullptr},
        {f.MonitorPanel, {288, 0, 105, 257}, nullptr},
        {f.MonitorLabel2, {10, 7, -1, -1}, "Output peak: 0%"},
        {f.InputVuL, {18, 24, 15, 193}, nullptr},
        {f.InputVuR, {34, 24, 15, 193}, nullptr},
        {f.OutputVu1, {74, 24, 15, 193}, nullptr},
        {f.InputLeftLabel, {17, 208, 16, 49}, nullptr},
        {f.InputRightLabel, {33, 208, 16, 49}, nullptr},
        {f.OutputLabel, {73, 208, 16, 49}, nullptr},
        {f.DebugLabels[0], {16, 280, -1, -1}, "DebugLabel1"},
        {f.DebugLabels[3], {16, 328, -1, -1}, "DebugLabel4"},
        {f.Button1, {16, 352, 75, 25}, "Interupt"},
        {f.WriteToFileCheckBox, {96, 360, 81, 17}, "Write to file"},
    };
    for (const Place& p : places) {
        QRect actual = p.widget->geometry();
        if (p.rect.width() < 0) {  // labels that size themselves: only the corner
            actual.setSize(p.rect.size());
        }
        EXPECT_EQ(actual, p.rect) << (p.caption ? p.caption : "");
        if (p.caption) {
            EXPECT_EQ(p.widget->property("text").toString().toStdString(), p.caption);
        }
    }
    EXPECT_EQ(f.InputLeftLabel->Caption(), "Input L");
    EXPECT_EQ(f.InputRightLabel->Caption(), "Input R");
    EXPECT_EQ(f.OutputLabel->Caption(), "Output");
    EXPECT_EQ(f.Label6->text(), LinkCaption(LinkAddress()));
    EXPECT_EQ(f.Label3->text(), NoticeText());
}

TEST_F(MainFormCreateTest, EveryCaptionFitsItsControl) {
    TMainForm& f = MakeForm();
    const QStyle* style = f.style();
    auto advance = [](QWidget* w, const QString& text) {
        return QFontMetrics(w->font()).horizontalAdvance(text);
    };
    for (QLabel* label :
         {f.Label1, f.Label2, f.Label4, f.Label15, f.Label3, static_cast<QLabel*>(f.Label6)}) {
        EXPECT_LE(advance(label, label->text()), label->width()) << label->text().toStdString();
    }
    const int checkIndent = style->pixelMetric(QStyle::PM_IndicatorWidth) +
                            style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    for (QCheckBox* box : {f.PreempCheckBox, f.ClipperCheckBox, f.BrickwallCheckBox, f.CheckPeak,
                           f.WriteToFileCheckBox}) {
        EXPECT_LE(advance(box, box->text()) + checkIndent, box->width())
            << box->text().toStdString();
    }
    const int radioIndent = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                            style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
    for (QRadioButton* radio : {f.Pre50uSRadio, f.Pre75uSRadio}) {
        EXPECT_LE(advance(radio, radio->text()) + radioIndent, radio->width());
    }
    for (const char* caption : {"Start", "Stop"}) {
        EXPECT_LE(advance(f.PlayButton, caption), f.PlayButton->width() - 8);
    }
    // The widest value texts and read-out end before the monitor panel's edge.
    f.BufferBar->setValue(768000);
    f.Vol38k->setValue(2000);
    EXPECT_LE(f.Label5->geometry().right(), f.MonitorPanel->x());
    EXPECT_LE(f.Label21->geometry().right(), f.MonitorPanel->x());
    MeterReadings.CompositePeak = 1.5f;
    f.VUTimerTimer();
    f.PeakTimerTimer();
    EXPECT_EQ(f.MonitorLabel2->text(), "Output peak: 150%");
    EXPECT_LE(f.MonitorLabel2->geometry().right(), f.MonitorPanel->width() - 2);
}

TEST_F(MainFormCreateTest, TabOrderStartsAtThePlayButton) {
    TMainForm& f = MakeForm();
    const std::vector<QWidget*> expected = {
        f.PlayButton,      f.InputComboBox,     f.OutputComboBox, f.BufferBar,
        f.Vol38k,          f.PreempCheckBox,    f.Pre50uSRadio,   f.Pre75uSRadio,
        f.ClipperCheckBox, f.BrickwallCheckBox, f.Button1,        f.WriteToFileCheckBox,
        f.CheckPeak};
    std::vector<QWidget*> chain;
    QWidget* w = f.PlayButton;
    do {
        if (std::find(expected.begin(), expected.end(), w) != expected.end()) {
            chain.push_back(w);
        }
        w = w->nextInFocusChain();
    } while (w != f.PlayButton && chain.size() < 2 * expected.size());
    EXPECT_EQ(chain, expected);
    EXPECT_EQ(f.focusWidget(), f.PlayButton);
}

}  // namespace
}  // namespace quorvel
