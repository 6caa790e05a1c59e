// The controls' handlers: value labels, the 38 kHz level, the stage flags and
// the pre-emphasis group, and when handlers run at all.

#include <QMouseEvent>

#include "signal/ChainParams.h"
#include "tests/window/FormFixture.h"

namespace quorvel {
namespace {

using MainFormControlsTest = FormTest;

struct LevelCase {
    int position;
    const char* text;
    float level;
};

TEST_F(MainFormControlsTest, LevelSliderSetsLabelAndLevel) {
    TMainForm& f = MakeForm();
    const LevelCase cases[] = {
        {0, "0 %", 0.0f}, {1, "0.1 %", 0.0005f}, {2000, "200 %", 1.0f}, {1000, "100 %", 0.5f}};
    for (const LevelCase& c : cases) {
        f.Vol38k->setValue(c.position);
        EXPECT_EQ(f.Label21->text().toStdString(), c.text);
        EXPECT_EQ(ChainParams.Level38k.load(), c.level) << c.position;
    }
}

TEST_F(MainFormControlsTest, LabelsUseTheLocalesDecimalSeparator) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TMainForm& f = MakeForm();
    EXPECT_EQ(f.Label5->text(), "250,0 mS.");
    f.BufferBar->setValue(960);
    EXPECT_EQ(f.Label5->text(), "1,3 mS.");
    f.Vol38k->setValue(1);
    EXPECT_EQ(f.Label21->text(), "0,1 %");
}

// What a key does to a slider, as a horizontal scroll bar of the desktop has it.
enum class TMove { ArrowLess, ArrowMore, PageLess, PageMore, ToMinimum, ToMaximum };

struct SliderKeyCase {
    Qt::Key key;
    TMove move;
};

int PositionAfter(const QScrollBar& bar, int start, TMove move) {
    switch (move) {
        case TMove::ArrowLess:
            return start - bar.singleStep();
        case TMove::ArrowMore:
            return start + bar.singleStep();
        case TMove::PageLess:
            return start - bar.pageStep();
        case TMove::PageMore:
            return start + bar.pageStep();
        case TMove::ToMinimum:
            return bar.minimum();
        case TMove::ToMaximum:
            return bar.maximum();
    }
    return start;
}

void PressKey(QWidget* widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

TEST_F(MainFormControlsTest, SliderKeysMoveTowardsTheMinimumOrTheMaximum) {
    const SliderKeyCase cases[] = {
        {Qt::Key_Left, TMove::ArrowLess},  {Qt::Key_Up, TMove::ArrowLess},
        {Qt::Key_Right, TMove::ArrowMore}, {Qt::Key_Down, TMove::ArrowMore},
        {Qt::Key_PageUp, TMove::PageLess}, {Qt::Key_PageDown, TMove::PageMore},
        {Qt::Key_Home, TMove::ToMinimum},  {Qt::Key_End, TMove::ToMaximum},
    };
    TMainForm& f = MakeForm();
    f.show();
    // The design's arrow and page steps.
    EXPECT_EQ(f.BufferBar->singleStep(), 77);
    EXPECT_EQ(f.BufferBar->pageStep(), 768);
    EXPECT_EQ(f.Vol38k->singleStep(), 1);
    EXPECT_EQ(f.Vol38k->pageStep(), 1);
    for (QScrollBar* bar : {f.BufferBar, f.Vol38k}) {
        const int start = bar->value();
        for (const SliderKeyCase& c : cases) {
            bar->setValue(start);
            bar->setFocus();
            PressKey(bar, c.key);
            EXPECT_EQ(bar->value(), PositionAfter(*bar, start, c.move))
                << (bar == f.BufferBar ? "BufferBar" : "Vol38k") << ", key 0x" << std::hex << c.key;
        }
    }
}

TEST_F(MainFormControlsTest, TenPressesOfLeftLowerTheLevelByOnePercent) {
    TMainForm& f = MakeForm();
    f.show();
    f.Vol38k->setFocus();
    for (int i = 0; i < 10; ++i) {
        PressKey(f.Vol38k, Qt::Key_Left);
    }
    EXPECT_EQ(f.Label21->text().toStdString(), "99 %");
    EXPECT_EQ(ChainParams.Level38k.load(), 990 / 2000.0f);
}

TEST_F(MainFormControlsTest, StageCheckBoxesSetTheirFlags) {
    TMainForm& f = MakeForm();
    const std::pair<QCheckBox*, std::atomic<bool>*> stages[] = {
        {f.PreempCheckBox, &ChainParams.PreEmphasisOn},
        {f.ClipperCheckBox, &ChainParams.ClipperOn},
        {f.BrickwallCheckBox, &ChainParams.CutOffOn}};
    for (const auto& [box, flag] : stages) {
        box->setChecked(false);
        EXPECT_FALSE(flag->load()) << box->text().toStdString();
        box->setChecked(true);
        EXPECT_TRUE(flag->load()) << box->text().toStdString();
    }
}

TEST_F(MainFormControlsTest, HandlersRunOnlyWhenTheValueChanges) {
    TMainForm& f = MakeForm();
    ChainParams.Level38k = 0.125f;
    f.Vol38k->setValue(f.Vol38k->value());
    f.ClipperCheckBox->setChecked(true);
    EXPECT_EQ(ChainParams.Level38k.load(), 0.125f);
    f.Vol38k->setValue(5000);  // limited to 2000: a change
    EXPECT_EQ(ChainParams.Level38k.load(), 1.0f);
}

TEST_F(MainFormControlsTest, PreEmphasisBoxGreysTheChoiceAndKeepsIt) {
    TMainForm& f = MakeForm();
    f.Pre75uSRadio->click();
    EXPECT_EQ(ChainParams.PreEmphasisPole.load(), 0.55f);
    EXPECT_FALSE(f.Pre50uSRadio->isChecked());

    f.PreempCheckBox->click();
    EXPECT_FALSE(ChainParams.PreEmphasisOn);
    EXPECT_FALSE(f.Pre50uSRadio->isEnabled());
    EXPECT_FALSE(f.Pre75uSRadio->isEnabled());
    EXPECT_EQ(ChainParams.PreEmphasisPole.load(), 0.55f) << "the set is left alone";

    f.PreempCheckBox->click();
    EXPECT_TRUE(ChainParams.PreEmphasisOn);
    EXPECT_TRUE(f.Pre75uSRadio->isEnabled() && f.Pre75uSRadio->isChecked());
    EXPECT_EQ(ChainParams.PreEmphasisPole.load(), 0.55f);

    f.Pre50uSRadio->click();
    EXPECT_EQ(ChainParams.PreEmphasisPole.load(), 0.4f);
    EXPECT_EQ(ChainParams.PreEmphasisGain.load(), 3.5f);
    EXPECT_FALSE(f.Pre75uSRadio->isChecked());
}

TEST_F(MainFormControlsTest, ClickingTheSelectedRadioButtonRunsNothing) {
    TMainForm& f = MakeForm();
    ChainParams.PreEmphasisPole = 0.0f;
    f.Pre50uSRadio->click();
    EXPECT_TRUE(f.Pre50uSRadio->isChecked());
    EXPECT_EQ(ChainParams.PreEmphasisPole.load(), 0.0f);
}

TEST_F(MainFormControlsTest, LinkLabelOpensTheAddress) {
    TMainForm& f = MakeForm();
    QStringList opened;
    f.OpenAddress = [&](const QString& address) { opened.push_back(address); };
    const QPointF inside(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, inside, f.Label6->mapToGlobal(inside),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, f.Label6->mapToGlobal(inside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.Label6, &press);
    QCoreApplication::sendEvent(f.Label6, &release);
    EXPECT_EQ(opened, QStringList{LinkAddress()});
    EXPECT_EQ(f.Label6->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(f.Label6->font().underline());
}

}  // namespace
}  // namespace quorvel
