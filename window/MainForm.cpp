#include "window/MainForm.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QLocale>
#include <QUrl>
#include <ctime>

#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"
#include "signal/RdsParams.h"
#include "window/LabelFormats.h"

namespace quorvel {

QString FileVersion() {
    return QStringLiteral(QUORVEL_FILE_VERSION);
}
QString LinkAddress() {
    return QStringLiteral(QUORVEL_LINK_ADDRESS);
}
QString NoticeText() {
    return QStringLiteral(QUORVEL_NOTICE);
}

QString LinkCaption(const QString& address) {
    // The label is narrow: it shows the address without its scheme.
    for (const QString& scheme : {QStringLiteral("https://"), QStringLiteral("http://")}) {
        if (address.startsWith(scheme)) {
            return address.mid(scheme.size());
        }
    }
    return address;
}

TMainForm::TMainForm(IWaveSystem& waves, TMainFormOptions options, QWidget* parent)
    : QWidget(parent), waves_(waves), options_(std::move(options)) {
    CreateControls();
    ConnectHandlers();
    CreateRdsControls();
    messageTimer_ = new QTimer(this);
    messageTimer_->setSingleShot(true);
    connect(messageTimer_, &QTimer::timeout, this, [this] { ShowWaitingMessages(); });
    engine_ = std::make_unique<TStreamEngine>(waves_, *this);
    FormCreate();
}

TMainForm::~TMainForm() {
    // A window destroyed without a close (a test, or the loop ended from outside)
    // still stops the stream before the tables go; a window going opens no boxes.
    // The control server first: nothing may reach the window while it goes.
    controlServer_.reset();
    ++engineCalls_;
    engine_.reset();
    if (CarrierTables.PilotTable != nullptr) {
        ReleaseCarrierTables();
    }
}

void TMainForm::FormCreate() {
    // The engine starts stopped (its flags are set so at its construction).
    BuildCaption();
    LoadSettings();
    CheckPeakClick();
    TellSoundSystemProblem();
    FillInputList();
    FillOutputList();
    BuildCarriersAsChosen();
    PublishRdsSettings();
    StartControlServer();
}

void TMainForm::BuildCaption() {
    setWindowTitle(windowTitle() + QStringLiteral(" v") + FileVersion().left(4));
}

void TMainForm::PublishParameters() {
    const std::string separator = QLocale().decimalPoint().toStdString();
    Label5->setText(QString::fromStdString(BufferTimeText(BufferBar->value(), separator)));
    Label5->resize(Label5->sizeHint().width(), Label5->height());
    Label21->setText(QString::fromStdString(LevelText(Vol38k->value(), separator)));
    Label21->resize(Label21->sizeHint().width(), Label21->height());
    ChainParams.Level38k.store(Level38kFromPosition(Vol38k->value()), std::memory_order_relaxed);
    ChainParams.PreEmphasisOn.store(PreempCheckBox->isChecked(), std::memory_order_relaxed);
    ChainParams.ClipperOn.store(ClipperCheckBox->isChecked(), std::memory_order_relaxed);
    ChainParams.CutOffOn.store(BrickwallCheckBox->isChecked(), std::memory_order_relaxed);
}

void TMainForm::PlayButtonClick() {
    // The close releases the carrier tables; should the window stay open after
    // a close (a close the session then cancelled), a start rebuilds them first.
    // A start also brings the precision chosen while the last stream ran.
    if (CarrierTables.PilotTable == nullptr || CarriersRebuildable()) {
        BuildCarriersAsChosen();
    }
    const bool userStart = engine_->PlayButtonCaption() == "Start";
    {
        const TEngineCall call(*this);
        engine_->PlayButtonClick();
    }
    if (userStart) {
        ClearInterruptions();
    }
    // The clock's first minute goes out with the stream's first groups.
    if (FRds.On && FRds.Ct && !engine_->FStopped.load()) {
        PublishRdsClock(std::time(nullptr));
    }
}

void TMainForm::BufferBarChange() {
    PublishParameters();
}

void TMainForm::Vol38kChange() {
    PublishParameters();
}

void TMainForm::PreempCheckBoxClick() {
    // The choice stays as it was while the stage is off; it is only greyed out.
    const bool on = PreempCheckBox->isChecked();
    Pre50uSRadio->setEnabled(on);
    Pre75uSRadio->setEnabled(on);
    PublishParameters();
}

// The two radio buttons form one exclusive group: selecting one has already
// cleared the other when its handler runs.
void TMainForm::Pre50uSRadioClick() {
    StorePreEmphasisSet(psFifty);
}

void TMainForm::Pre75uSRadioClick() {
    StorePreEmphasisSet(psSeventyFive);
}

void TMainForm::ClipperCheckBoxClick() {
    PublishParameters();
}

void TMainForm::BrickwallCheckBoxClick() {
    PublishParameters();
}

void TMainForm::Label6Click() {
    const QString address = LinkAddress();
    if (OpenAddress) {
        OpenAddress(address);
        return;
    }
    // A browser that cannot be started is not reported.
    QDesktopServices::openUrl(QUrl(address));
}

void TMainForm::Button1Click() {
    engine_->Button1Click();
}

void TMainForm::WriteToFileCheckBoxClick() {
    const TEngineCall call(*this);
    engine_->WriteToFileCheckBoxClick(WriteToFileCheckBox->isChecked());
}

void TMainForm::StopTimerTimer() {
    const TEngineCall call(*this);
    engine_->StopTimerTimer();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The stop drains by processing events, so a second close request can
    // arrive while this one waits; the first one finishes the job.
    if (closing_) {
        event->ignore();
        return;
    }
    closing_ = true;
    bool stopped = false;
    {
        const TEngineCall call(*this);
        stopped = engine_->StopForClose();
    }
    ReleaseCarrierTables();
    // A failed save has told the user which file it could not write; the window
    // closes anyway, so a folder that stays unwritable cannot keep it open.
    SaveSettings();
    closing_ = false;
    if (stopped) {
        event->accept();
    } else {
        BuildCarriersAsChosen();
        event->ignore();
    }
}

}  // namespace quorvel
