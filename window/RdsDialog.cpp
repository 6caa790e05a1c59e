/*
 * Builds the RDS dialog, fills its fields from the settings given and turns them back into
 * settings on OK. CreateControls has to run before ShowValues, which writes into the widgets. On
 * OK, accept reads the fields into local copies through ReadFields and ReadControlFields and
 * replaces settings_ and control_ only when both succeed, so a refusal or Cancel leaves them as
 * they were. The carrier precision and the signal stages take another path: their getters read the
 * widgets directly, so they follow the controls even before OK.
 */
#include "window/RdsDialog.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "settings/RadioTextFile.h"
#include "settings/RdsRecord.h"

namespace quorvel {

// The given settings are kept whole, because the two read methods start from these copies and
// overwrite only what the fields hold.
TRdsDialog::TRdsDialog(const TRdsSettings& settings, bool preciseCarriers,
                       const TSignalStages& stages, const TControlRecord& control, bool streaming,
                       QWidget* parent)
    : QDialog(parent), settings_(settings), control_(control) {
    setWindowTitle(QStringLiteral("RDS"));
    setModal(true);
    CreateControls(streaming);
    ShowValues(settings, preciseCarriers, stages);
    // While ControlOn is false the port field stays blank, which ReadControlFields reads back as
    // port 0.
    ControlPortEdit->setText(control.ControlOn() ? QString::number(control.Port) : QString());
    ControlAddressEdit->setText(QString::fromStdString(control.Address));
    ControlAllowEdit->setText(QString::fromStdString(control.Allow));
}

// The dialog is the parent of every widget and deletes it; the rows pass to the form and the form
// to the outer layout, so nothing is freed by hand. Qt's default tab order follows creation, so a
// new control should be created at the point where it stands in the form.
void TRdsDialog::CreateControls(bool streaming) {
    SendCheckBox = new QCheckBox(QStringLiteral("Send RDS"), this);
    PiEdit = new QLineEdit(this);
    PiEdit->setPlaceholderText(QStringLiteral("1 to 4 hex digits"));
    PsEdit = new QLineEdit(this);
    PsEdit->setPlaceholderText(QStringLiteral("8 characters"));
    // The limit also cuts text set by code, so ShowValues cannot put in a longer one.
    PsEdit->setMaxLength(kRdsPsMaxCharacters);
    RtEdit = new QLineEdit(this);
    RtEdit->setPlaceholderText(QStringLiteral("64 characters"));
    RtEdit->setMaxLength(kRdsRtMaxCharacters);
    PsLeftLabel = new QLabel(this);
    RtLeftLabel = new QLabel(this);
    // One width for both counts, so the two fields line up whatever they say.
    const int countWidth = fontMetrics().horizontalAdvance(QStringLiteral("64 left"));
    PsLeftLabel->setMinimumWidth(countWidth);
    RtLeftLabel->setMinimumWidth(countWidth);
    RtFileEdit = new QLineEdit(this);
    RtFileEdit->setPlaceholderText(QStringLiteral("its first line is sent"));
    BrowseButton = new QPushButton(QStringLiteral("Browse…"), this);
    PtyEdit = new QLineEdit(this);
    PtyEdit->setPlaceholderText(QStringLiteral("0 to 31"));
    TpCheckBox = new QCheckBox(QStringLiteral("Traffic programme (TP)"), this);
    TaCheckBox = new QCheckBox(QStringLiteral("Traffic announcement (TA)"), this);
    CtCheckBox = new QCheckBox(QStringLiteral("Clock time (CT)"), this);
    LevelEdit = new QLineEdit(this);
    LevelEdit->setPlaceholderText(QStringLiteral("0 to 10, default 4"));
    PreciseCheckBox = new QCheckBox(QStringLiteral("Precise carriers"), this);
    PreciseNoteLabel = new QLabel(
        QStringLiteral("A stream is running: a change of the carriers takes effect at the next "
                       "Start."),
        this);
    PreciseNoteLabel->setWordWrap(true);
    // Decided once, when the dialog is built; the note does not follow a stream that starts or
    // stops while the dialog is open.
    PreciseNoteLabel->setVisible(streaming);
    ProtectionCheckBox =
        new QCheckBox(QStringLiteral("Protection filter (no audio near the pilot or RDS)"), this);
    PeakControlCheckBox =
        new QCheckBox(QStringLiteral("Peak control (composite at most 100 %)"), this);
    MpxLimitCheckBox = new QCheckBox(
        QStringLiteral("MPX power limit (ITU-R BS.412, over every 60 s)"), this);
    MpxThresholdSpinBox = new QDoubleSpinBox(this);
    // The limits are kept as whole tenths. With one decimal the box holds only tenths as well, so
    // SignalStages can round back to the same integer: -3.5 * 10.0 gives -35.
    MpxThresholdSpinBox->setRange(kMpxThresholdMinTenths / 10.0, kMpxThresholdMaxTenths / 10.0);
    MpxThresholdSpinBox->setDecimals(1);
    MpxThresholdSpinBox->setSingleStep(0.1);
    MpxThresholdSpinBox->setSuffix(QStringLiteral(" dBr"));
    ControlPortEdit = new QLineEdit(this);
    ControlPortEdit->setPlaceholderText(QStringLiteral("off; 1 to 65535 to listen"));
    ControlAddressEdit = new QLineEdit(this);
    ControlAddressEdit->setPlaceholderText(QStringLiteral("127.0.0.1"));
    ControlAllowEdit = new QLineEdit(this);
    ControlAllowEdit->setPlaceholderText(QStringLiteral("127.0.0.1, ::1"));
    ProblemLabel = new QLabel(this);
    // A problem can contain a file name, which the label would otherwise treat as rich text if it
    // looked like markup.
    ProblemLabel->setTextFormat(Qt::PlainText);
    ProblemLabel->setWordWrap(true);
    ProblemLabel->setStyleSheet(QStringLiteral("color: #c00000"));
    ProblemLabel->hide();
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(RtFileEdit);
    fileRow->addWidget(BrowseButton);
    auto* psRow = new QHBoxLayout;
    psRow->addWidget(PsEdit);
    psRow->addWidget(PsLeftLabel);
    auto* rtRow = new QHBoxLayout;
    rtRow->addWidget(RtEdit);
    rtRow->addWidget(RtLeftLabel);
    auto* form = new QFormLayout;
    form->addRow(SendCheckBox);
    form->addRow(QStringLiteral("PI:"), PiEdit);
    form->addRow(QStringLiteral("PS:"), psRow);
    form->addRow(QStringLiteral("RadioText:"), rtRow);
    form->addRow(QStringLiteral("RadioText file:"), fileRow);
    form->addRow(QStringLiteral("PTY:"), PtyEdit);
    form->addRow(TpCheckBox);
    form->addRow(TaCheckBox);
    form->addRow(CtCheckBox);
    form->addRow(QStringLiteral("Level (%):"), LevelEdit);
    form->addRow(PreciseCheckBox);
    form->addRow(PreciseNoteLabel);
    form->addRow(ProtectionCheckBox);
    form->addRow(PeakControlCheckBox);
    form->addRow(MpxLimitCheckBox);
    form->addRow(QStringLiteral("MPX power threshold:"), MpxThresholdSpinBox);
    // Line commands and UECP from playout systems, TCP and UDP on one port.
    form->addRow(new QLabel(QStringLiteral("Control from playout systems (line commands, UECP):"),
                            this));
    form->addRow(QStringLiteral("Port:"), ControlPortEdit);
    form->addRow(QStringLiteral("Address:"), ControlAddressEdit);
    form->addRow(QStringLiteral("Allowed peers:"), ControlAllowEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(ProblemLabel);
    layout->addWidget(Buttons);

    // textChanged fires for typed text and for setText alike, so the counts also follow values set
    // by code.
    connect(PsEdit, &QLineEdit::textChanged, this,
            [this] { ShowCharactersLeft(PsEdit, PsLeftLabel, kRdsPsMaxCharacters); });
    connect(RtEdit, &QLineEdit::textChanged, this,
            [this] { ShowCharactersLeft(RtEdit, RtLeftLabel, kRdsRtMaxCharacters); });
    connect(BrowseButton, &QPushButton::clicked, this, [this] { BrowseButtonClick(); });
    // OK goes through this class's accept, which may keep the dialog open; Cancel closes it
    // without reading a field.
    connect(Buttons, &QDialogButtonBox::accepted, this, &TRdsDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TRdsDialog::reject);
}

// Fills every field except the three of the control server, which the constructor sets itself.
void TRdsDialog::ShowValues(const TRdsSettings& settings, bool preciseCarriers,
                            const TSignalStages& stages) {
    SendCheckBox->setChecked(settings.On);
    // A PI never set stays blank rather than showing 0000 as if chosen.
    if (settings.On || settings.Pi != 0)
        PiEdit->setText(QString::fromStdString(RdsPiText(settings.Pi)));
    PsEdit->setText(QString::fromStdString(settings.Ps));
    RtEdit->setText(QString::fromStdString(settings.Rt));
    // setText reports no change for a text that stays empty.
    ShowCharactersLeft(PsEdit, PsLeftLabel, kRdsPsMaxCharacters);
    ShowCharactersLeft(RtEdit, RtLeftLabel, kRdsRtMaxCharacters);
    RtFileEdit->setText(QString::fromStdString(settings.RtFile));
    PtyEdit->setText(QString::number(settings.Pty));
    TpCheckBox->setChecked(settings.Tp);
    TaCheckBox->setChecked(settings.Ta);
    CtCheckBox->setChecked(settings.Ct);
    LevelEdit->setText(QString::fromStdString(RdsLevelText(settings.LevelTenths)));
    PreciseCheckBox->setChecked(preciseCarriers);
    ProtectionCheckBox->setChecked(stages.ProtectionFilter);
    PeakControlCheckBox->setChecked(stages.PeakControl);
    MpxLimitCheckBox->setChecked(stages.MpxPowerLimit);
    // Division by 10.0 rather than 10 keeps the tenth: a stored -35 shows as -3.5, not -3.
    MpxThresholdSpinBox->setValue(stages.MpxPowerThresholdTenths / 10.0);
}

// Counts with RdsCharacterCount instead of taking the byte length of the UTF-8 text, in which one
// character can take several bytes. With a limit of 8, a PS of five plain letters shows "3 left".
void TRdsDialog::ShowCharactersLeft(const QLineEdit* edit, QLabel* label, int most) {
    const int left = most - RdsCharacterCount(edit->text().toStdString());
    label->setText(QStringLiteral("%1 left").arg(left));
}

void TRdsDialog::BrowseButtonClick() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("RadioText file"), RtFileEdit->text(),
                                     QStringLiteral("Text files (*.txt);;All files (*)"));
    // The path is empty when the user cancels the file dialog; the name entered before then stays.
    if (!path.isEmpty())
        RtFileEdit->setText(path);
}

// Stops at the first value refused, with `problem` and `field` set for that one alone. `read` may
// then be partly filled, so the caller must use it only after true.
bool TRdsDialog::ReadFields(TRdsSettings& read, QString& problem, QWidget*& field) const {
    std::string error;
    // Captures `error` by reference and reads it when called, so it has to run right after the
    // parser that filled it.
    const auto refuse = [&](QWidget* which, const QString& name) {
        field = which;
        problem = name + QStringLiteral(": ") + QString::fromStdString(error);
        return false;
    };
    // Starting from the current settings is what keeps the old PI when its field is blank and
    // sending is off.
    read = settings_;
    read.On = SendCheckBox->isChecked();
    // A blank PI is fine while nothing is sent: the one before stays.
    const std::string pi = PiEdit->text().trimmed().toStdString();
    // A PI typed while sending is off is still checked, so a bad one stops OK in that case too.
    if ((read.On || !pi.empty()) && !ParseRdsPi(pi, read.Pi, error))
        return refuse(PiEdit, QStringLiteral("PI"));
    // PS and RadioText are taken untrimmed, unlike the other fields, so spaces at either end are
    // kept.
    read.Ps = PsEdit->text().toStdString();
    read.Rt = RtEdit->text().toStdString();
    read.RtFile = RtFileEdit->text().trimmed().toStdString();
    if (!ParseRdsPty(PtyEdit->text().trimmed().toStdString(), read.Pty, error))
        return refuse(PtyEdit, QStringLiteral("PTY"));
    read.Tp = TpCheckBox->isChecked();
    read.Ta = TaCheckBox->isChecked();
    read.Ct = CtCheckBox->isChecked();
    if (!ParseRdsLevelPercent(LevelEdit->text().trimmed().toStdString(), read.LevelTenths, error))
        return refuse(LevelEdit, QStringLiteral("Level"));
    // The text on air comes from the file from now on: it must be there.
    std::string text;
    // The line read is thrown away; reading it only proves that the file can be used. With sending
    // off the name is stored without this test, so a file that does not exist yet can be entered.
    if (read.On && !read.RtFile.empty() && !ReadRadioTextFile(read.RtFile, text, error)) {
        field = RtFileEdit;
        problem = QString::fromStdString(error);  // names the file itself
        // No field name stands in front of this reason, so it opens the sentence and takes a
        // capital.
        problem[0] = problem[0].toUpper();
        return false;
    }
    return true;
}

// Works like ReadFields: the first refusal ends it, and `read` counts only after true.
bool TRdsDialog::ReadControlFields(TControlRecord& read, QString& problem,
                                   QWidget*& field) const {
    std::string error;
    const auto refuse = [&](QWidget* which, const QString& name) {
        field = which;
        problem = name + QStringLiteral(": ") + QString::fromStdString(error);
        return false;
    };
    read = control_;
    // Blank fields mean what a blank key of the file means: off, the defaults.
    const std::string port = ControlPortEdit->text().trimmed().toStdString();
    // The optional keeps two cases apart: a blank field gives a value of 0, which is accepted as
    // off, while a refused port gives no value at all.
    const std::optional<uint16_t> number =
        port.empty() ? std::optional<uint16_t>(0) : ParsePortSetting(port, true, error);
    if (!number)
        return refuse(ControlPortEdit, QStringLiteral("Control port"));
    read.Port = *number;
    const std::string address = ControlAddressEdit->text().trimmed().toStdString();
    // The default comes from a fresh record, not from control_, so clearing the field resets the
    // address instead of bringing back the previous one.
    read.Address = address.empty() ? TControlRecord{}.Address : address;
    // Checked even when the port is 0, as is the allow list below, so a bad entry is refused while
    // the server is off as well.
    if (!CheckListenAddress(read.Address, error))
        return refuse(ControlAddressEdit, QStringLiteral("Control address"));
    const std::string allow = ControlAllowEdit->text().trimmed().toStdString();
    read.Allow = allow.empty() ? TControlRecord{}.Allow : allow;
    if (!CheckAllowList(read.Allow, error))
        return refuse(ControlAllowEdit, QStringLiteral("Allowed peers"));
    return true;
}

void TRdsDialog::accept() {
    TRdsSettings read;
    TControlRecord control;
    QString problem;
    QWidget* field = nullptr;
    // The control fields are read only once the RDS fields have passed, so one problem is shown at
    // a time. Each refusal sets `field`, which is why it can be used below without a null test.
    if (!ReadFields(read, problem, field) || !ReadControlFields(control, problem, field)) {
        ProblemLabel->setText(problem);
        ProblemLabel->show();
        field->setFocus();
        // With the refused text selected, the next key typed replaces it.
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->selectAll();
        return;
    }
    // Both are stored before QDialog::accept, which emits accepted, so whoever handles that signal
    // already gets the new values.
    settings_ = read;
    control_ = control;
    QDialog::accept();
}

}  // namespace quorvel
