// The window as designed: every control at its place with its caption, its
// design state and its place in the tab order, and the handlers bound to it.

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>

#include "window/DesignFonts.h"
#include "window/InterruptionCaption.h"
#include "window/LabelFormats.h"
#include "window/MainForm.h"
#include "window/ScrollBar.h"

namespace quorvel {
namespace {

// A separator that draws only its bottom edge, as an etched line.
class TBottomBevel : public QFrame {
  public:
    using QFrame::QFrame;

  protected:
    // Nothing of QFrame's own painting runs, so frame styles have no effect here. The last two
    // pixel rows get a dark line with a light one beneath it. At the height of 10 that Bevel1 has,
    // y is 8, so row 8 is dark and row 9 light.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        int y = height() - 2;
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, y, width() - 1, y);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, y + 1, width() - 1, y + 1);
    }
};

// Handing the widget back in its own type lets a control be created, placed and stored in its
// typed member in one expression. The coordinates are relative to the widget's parent, which also
// owns and deletes it.
template <typename Widget>
Widget* Place(Widget* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

// Plain text is forced because a QLabel otherwise guesses the format, and a caption that looked
// like markup would be rendered instead of shown as written.
QLabel* MakeLabel(QWidget* parent, const QString& caption, int left, int top, int width,
                  int height = 13) {
    auto* label = Place(new QLabel(caption, parent), left, top, width, height);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void SetTextColour(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The range has to be set before the value. A fresh scroll bar runs from 0 to 99, so a start value
// such as 192000 would be cut to 99 if it came first.
QScrollBar* MakeSlider(QWidget* parent, int minimum, int maximum, int position, int arrowStep,
                       int pageStep) {
    auto* bar = new TScrollBar(parent);
    bar->setRange(minimum, maximum);
    bar->setValue(position);
    bar->setSingleStep(arrowStep);
    bar->setPageStep(pageStep);
    // A slider is a tab stop that the arrow keys move.
    bar->setFocusPolicy(Qt::StrongFocus);
    return bar;
}

}  // namespace

// Runs first in the constructor, before ConnectHandlers and before the engine exists, so the
// values, ticks and list entries set here run no handler. FormCreate therefore calls
// CheckPeakClick itself to bring the "Monitor" state into effect.
void TMainForm::CreateControls() {
    setFont(DesktopDesignFont());
    // The fixed height of 258 is what hides the service controls: they start at y = 280 and end at
    // 377, within kServiceClientHeight (384).
    setFixedSize(kClientWidth, kClientHeight);
    // CustomizeWindowHint drops the default title bar buttons, so only the ones listed here are
    // asked for. Maximise is left out, in keeping with the fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Quorvel"));

    Label1 = MakeLabel(this, QStringLiteral("Input device:"), 8, 12, 62);
    InputComboBox = Place(new TDeviceComboBox(this), 80, 8, 145, 21);
    Label2 = MakeLabel(this, QStringLiteral("Output device:"), 8, 36, 70);
    OutputComboBox = Place(new TDeviceComboBox(this), 80, 32, 145, 21);
    for (TDeviceComboBox* list : {InputComboBox, OutputComboBox}) {
        list->setEditable(false);
        // A single entry gives both lists a valid selection until FormCreate fills them.
        list->addItem(QStringLiteral("Wave mapper"));
        list->setCurrentIndex(0);
        list->Tag = kNeverFilled;
    }

    Label4 = MakeLabel(this, QStringLiteral("Buffer size:"), 8, 60, 52);
    // The top of this range, 768000, appears again in CaptionRooms as the widest value text, as
    // does the 2000 of Vol38k. A change to either range has to be made there too.
    BufferBar = Place(MakeSlider(this, 768, 768000, 192000, 77, 768), 81, 58, 143, 16);
    Label5 = MakeLabel(this, QString(), 232, 60, 48);
    Label15 = MakeLabel(this, QStringLiteral("38k signal:"), 8, 84, 51);
    Vol38k = Place(MakeSlider(this, 0, 2000, 1000, 1, 1), 81, 80, 143, 16);
    Label21 = MakeLabel(this, QString(), 232, 84, 29);

    PreempCheckBox = Place(new QCheckBox(QStringLiteral("Pre-emphasis"), this), 8, 112, 89, 17);
    PreempCheckBox->setChecked(true);
    // Radio buttons with the same parent exclude each other automatically, which is the only thing
    // that links these two. Another radio button placed directly on the window would join their
    // group.
    Pre50uSRadio = Place(new QRadioButton(QStringLiteral("50 uS"), this), 96, 112, 57, 17);
    Pre50uSRadio->setChecked(true);
    Pre75uSRadio = Place(new QRadioButton(QStringLiteral("75 uS"), this), 152, 112, 57, 17);
    ClipperCheckBox = Place(new QCheckBox(QStringLiteral("Clipper"), this), 8, 130, 89, 17);
    ClipperCheckBox->setChecked(true);
    BrickwallCheckBox =
        Place(new QCheckBox(QStringLiteral("15 kHz Cut-off"), this), 8, 148, 89, 17);
    BrickwallCheckBox->setChecked(true);
    CheckPeak = Place(new QCheckBox(QStringLiteral("Monitor"), this), 8, 166, 65, 17);
    CheckPeak->setChecked(true);
    // The filter sees each key before the check box does; eventFilter picks the key presses out.
    CheckPeak->installEventFilter(this);
    // In the free room right of "Monitor", above the Start/Stop button, in line
    // with the "50 uS" column; empty until the user's first Start.
    InterruptionLabel = MakeLabel(this, QString(), 96, 168, 188);

    PlayButton = Place(new QPushButton(QStringLiteral("Start"), this), 112, 184, 75, 25);
    PlayButton->setAutoDefault(false);

    Bevel1 = Place(new TBottomBevel(this), 0, 211, 289, 10);
    Label3 = MakeLabel(this, NoticeText(), 40, 224, 201);
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label6 = Place(new TLinkLabel(this), 88, 238, 105, 13);
    Label6->setText(LinkCaption(LinkAddress()));
    Label6->setTextFormat(Qt::PlainText);
    Label6->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label6->setWordWrap(true);
    // Only the underline is the label's own; the rest follows the window's font.
    QFont underlined;
    underlined.setUnderline(true);
    Label6->setFont(underlined);
    Label6->setCursor(Qt::PointingHandCursor);

    MonitorPanel = Place(new QFrame(this), 288, 0, 105, 257);
    MonitorPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    MonitorPanel->setLineWidth(1);
    // A plain child widget does not paint its background by itself; without this the black set
    // below would not show.
    MonitorPanel->setAutoFillBackground(true);
    QPalette black = MonitorPanel->palette();
    black.setColor(QPalette::Window, Qt::black);
    MonitorPanel->setPalette(black);

    MonitorLabel2 = MakeLabel(MonitorPanel, QStringLiteral("Output peak: 0%"), 10, 7, 79);

    SetTextColour(MonitorLabel2, Qt::white);
    InputVuL = Place(new TLevelBar(MonitorPanel), 18, 24, 15, 193);
    InputVuR = Place(new TLevelBar(MonitorPanel), 34, 24, 15, 193);
    OutputVu1 = Place(new TLevelBar(MonitorPanel), 74, 24, 15, 193);
    for (TLevelBar* bar : {InputVuL, InputVuR, OutputVu1}) {
        // Only the picture is set to 80. The levels in Meters still start at 0, so the first level
        // tick does not sink from 80 but takes its reading as it comes.
        bar->SetPosition(80);
    }
    // The captions start at row 208 while the bars reach down to row 217. Being created after the
    // bars, they are stacked above them where the two overlap.
    InputLeftLabel =
        Place(new TRotatedLabel(QStringLiteral("Input L"), MonitorPanel), 17, 208, 16, 49);
    InputRightLabel =
        Place(new TRotatedLabel(QStringLiteral("Input R"), MonitorPanel), 33, 208, 16, 49);
    OutputLabel = Place(new TRotatedLabel(QStringLiteral("Output"), MonitorPanel), 73, 208, 16, 49);
    for (TRotatedLabel* caption : {InputLeftLabel, InputRightLabel, OutputLabel}) {
        caption->setFont(BarCaptionFont());
    }

    // The service panel, below the visible client area until it is opened.
    for (int i = 0; i < 4; ++i) {
        DebugLabels[i] =
            MakeLabel(this, QStringLiteral("DebugLabel%1").arg(i + 1), 16, 280 + 16 * i, 64);
        DebugLabels[i]->adjustSize();
    }
    Button1 = Place(new QPushButton(QStringLiteral("Interupt"), this), 16, 352, 75, 25);
    Button1->setAutoDefault(false);
    // Button1 and WriteToFileCheckBox are in the tab order even while they lie outside the visible
    // area. Disabled widgets are skipped by Tab, so the focus cannot vanish onto a control the
    // user does not see.
    Button1->setEnabled(false);
    WriteToFileCheckBox =
        Place(new QCheckBox(QStringLiteral("Write to file"), this), 96, 360, 81, 17);
    WriteToFileCheckBox->setEnabled(false);
    MpxPowerLabel = MakeLabel(this, QStringLiteral("MPX power: -"), 192, 360, 64);
    MpxPowerLabel->adjustSize();

    // The timers only get their intervals here; none is started. VUTimer must keep kLevelTickMs,
    // because the overload hold is counted in its ticks: 1000 / 40 = 25 ticks for one second.
    VUTimer = new QTimer(this);
    VUTimer->setInterval(kLevelTickMs);
    PeakTimer = new QTimer(this);
    PeakTimer->setInterval(kReadOutTickMs);
    StopTimer = new QTimer(this);
    StopTimer->setInterval(10);
    // One timeout per start: whoever needs another has to start the timer again.
    StopTimer->setSingleShot(true);

    // Has to follow the creation of all the controls, since CaptionRooms reads their texts, widths
    // and positions through the member pointers.
    ApplyDesignFont();
    SetTabOrder();
}

// Pairs each text with the pixels it may take, which FitFont uses to choose the window's font.
// MonitorLabel2 and the bar captions are absent because they have fonts of their own. A new
// caption that follows the window's font and has a fixed width belongs in here.
std::vector<TCaptionRoom> TMainForm::CaptionRooms() const {
    const QStyle* s = style();
    // The indicator and its gap belong to the style, so the room for text varies with it. If a
    // style gives 13 and 6 pixels, an 89 pixel check box leaves 70 for its caption.
    const int checkIndent =
        s->pixelMetric(QStyle::PM_IndicatorWidth) + s->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    const int radioIndent = s->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                            s->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
    const int buttonIndent = 2 * s->pixelMetric(QStyle::PM_ButtonMargin);
    std::vector<TCaptionRoom> rooms;
    // The cast gives the braced list a single element type; with a TLinkLabel* among QLabel* the
    // loop would not compile.
    for (QLabel* label : {Label1, Label2, Label4, Label15, Label3, static_cast<QLabel*>(Label6)}) {
        rooms.push_back({label->text(), label->width()});
    }
    // The value labels size themselves; their widest texts must end before the panel.
    const std::string point = ".";
    // PublishParameters resizes this label to its current text, so its width says nothing about
    // the room. The distance to the panel does: 288 - 232 - 2 = 54 pixels.
    rooms.push_back({QString::fromStdString(BufferTimeText(768000, point)),
                     MonitorPanel->x() - Label5->x() - 2});
    rooms.push_back(
        {QString::fromStdString(LevelText(2000, point)), MonitorPanel->x() - Label21->x() - 2});
    for (QCheckBox* box :
         {PreempCheckBox, ClipperCheckBox, BrickwallCheckBox, CheckPeak, WriteToFileCheckBox}) {
        rooms.push_back({box->text(), box->width() - checkIndent});
    }
    for (QRadioButton* radio : {Pre50uSRadio, Pre75uSRadio}) {
        rooms.push_back({radio->text(), radio->width() - radioIndent});
    }
    // A long run with many breaks, the widest clock.
    rooms.push_back({QString::fromStdString(InterruptionCaption(99, {23, 59, 59}, ",")),
                     MonitorPanel->x() - InterruptionLabel->x() - 2});
    // The button changes its caption while the program runs, so both texts must fit, not just the
    // one showing now.
    for (const QString& caption : {QStringLiteral("Start"), QStringLiteral("Stop")}) {
        rooms.push_back({caption, PlayButton->width() - buttonIndent});
    }
    rooms.push_back({Button1->text(), Button1->width() - buttonIndent});
    return rooms;
}

void TMainForm::ApplyDesignFont() {
    // Fitting starts from the desktop font rather than the window's current one, so a repeated
    // call does not build on an earlier fit.
    const QFont fitted = FitFont(DesktopDesignFont(), CaptionRooms());
    setFont(fitted);
    // MonitorLabel2 gets its own font derived from the fitted one, so this must come after the
    // fit.
    MonitorLabel2->setFont(MonitorReadOutFont(fitted));
}

void TMainForm::SetTabOrder() {
    // Labels, bars and the panel take no focus; the list runs in tab order.
    QWidget* order[] = {PlayButton,      InputComboBox,     OutputComboBox, BufferBar,
                        Vol38k,          PreempCheckBox,    Pre50uSRadio,   Pre75uSRadio,
                        ClipperCheckBox, BrickwallCheckBox, Button1,        WriteToFileCheckBox,
                        CheckPeak};
    // Each call puts the second widget directly behind the first, so the pairs must be linked from
    // front to back. Thirteen controls make twelve pairs, and the loop stops before reading past
    // the last.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        setTabOrder(order[i], order[i + 1]);
    }
    MonitorPanel->setFocusPolicy(Qt::NoFocus);
    Label6->setFocusPolicy(Qt::NoFocus);
    // The first control in the tab order has the focus when the window appears.
    PlayButton->setFocus();
}

// From here on, a change the program makes to a control runs its handler too, including those made
// in FormCreate. The engine is created only later in the constructor, so until then nothing may
// raise a handler that uses engine_, such as Start or "Write to file".
void TMainForm::ConnectHandlers() {
    connect(PlayButton, &QPushButton::clicked, this, [this] { PlayButtonClick(); });
    connect(BufferBar, &QScrollBar::valueChanged, this, [this] { BufferBarChange(); });
    connect(Vol38k, &QScrollBar::valueChanged, this, [this] { Vol38kChange(); });
    connect(PreempCheckBox, &QCheckBox::toggled, this, [this] { PreempCheckBoxClick(); });
    // A radio button's handler runs when it becomes selected, never when it is cleared.
    connect(Pre50uSRadio, &QRadioButton::toggled, this, [this](bool selected) {
        // Choosing 75 uS toggles both buttons. Without this test the one being cleared would store
        // its own setting as well.
        if (selected) {
            Pre50uSRadioClick();
        }
    });
    connect(Pre75uSRadio, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected) {
            Pre75uSRadioClick();
        }
    });
    connect(ClipperCheckBox, &QCheckBox::toggled, this, [this] { ClipperCheckBoxClick(); });
    connect(BrickwallCheckBox, &QCheckBox::toggled, this, [this] { BrickwallCheckBoxClick(); });
    connect(CheckPeak, &QCheckBox::toggled, this, [this] { CheckPeakClick(); });
    InputComboBox->OnDropDown = [this] { InputComboBoxDropDown(); };
    OutputComboBox->OnDropDown = [this] { OutputComboBoxDropDown(); };
    // `activated` comes from the user's choice alone, never from a fill.
    connect(InputComboBox, &QComboBox::activated, this, [this] { InputComboBoxSelect(); });
    connect(OutputComboBox, &QComboBox::activated, this, [this] { OutputComboBoxSelect(); });
    connect(Label6, &TLinkLabel::clicked, this, [this] { Label6Click(); });
    connect(VUTimer, &QTimer::timeout, this, [this] { VUTimerTimer(); });
    connect(PeakTimer, &QTimer::timeout, this, [this] { PeakTimerTimer(); });
    connect(StopTimer, &QTimer::timeout, this, [this] { StopTimerTimer(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // The signal is toggled rather than clicked, so the engine also hears of it when the program
    // itself changes the tick.
    connect(WriteToFileCheckBox, &QCheckBox::toggled, this, [this] { WriteToFileCheckBoxClick(); });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Keys typed into the "Monitor" box feed the service panel's word; the
    // key then goes on to the box unchanged.
    if (watched == CheckPeak && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys that produce no text, such as Shift alone, give an empty string and feed nothing.
        for (QChar character : text) {
            if (character == QLatin1Char('\t')) {
                continue;  // Tab moves the focus; it is no typed key
            }
            // A character outside ASCII is passed on as '\0' instead of being dropped, so it still
            // reaches FormKeyPress as a key. An é (233) arrives as '\0', an a (97) as itself.
            FormKeyPress(character.unicode() < 128 ? char(character.unicode()) : '\0');
        }
    }
    // The base class returns false, which lets the event continue to its target. Returning true
    // would swallow the key, and the space bar could no longer switch the box.
    return QWidget::eventFilter(watched, event);
}

}  // namespace quorvel
