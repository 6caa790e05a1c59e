// RDS and the carriers' precision: the context menu's "RDS…" dialog, the
// settings file's sections for them, the RadioText file followed and the clock
// published while RDS is on.

#include <QTimer>
#include <ctime>

#include "settings/ControlRecord.h"
#include "settings/RadioTextFile.h"
#include "settings/RdsRecord.h"
#include "signal/CarrierTables.h"
#include "signal/RdsParams.h"
#include "signal/StreamClockTime.h"
#include "window/MainForm.h"
#include "window/RdsDialog.h"

namespace quorvel {

void TMainForm::CreateRdsControls() {
    // A context menu keeps the designed layout as it is: a right click on the
    // window's free area offers the dialog.
    RdsMenuItem = new QAction(QStringLiteral("RDS…"), this);
    addAction(RdsMenuItem);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(RdsMenuItem, &QAction::triggered, this, [this] { RdsMenuItemClick(); });

    RdsTimer = new QTimer(this);
    RdsTimer->setInterval(1000);
    connect(RdsTimer, &QTimer::timeout, this, [this] { RdsTimerTimer(); });
}

void TMainForm::LoadRdsSettings() {
    const TProfileFile file(options_.SettingsPath);
    std::string problem;
    FRds = ReadRdsRecord(file, TRdsSettings{}, problem);
    FPreciseCarriers = ReadPreciseCarriers(file, false, problem);
    FSignalStages = ReadSignalStages(file, TSignalStages{}, problem);
    controlRecord_ = ReadControlRecord(file, TControlRecord{}, problem);
    controlAsRead_ = controlRecord_;
    rdsAsRead_ = FRds;
    preciseAsRead_ = FPreciseCarriers;
    stagesAsRead_ = FSignalStages;
    if (problem.empty())
        return;
    // Told once the window runs, not from inside its creation.
    const std::string text = "The settings file " + options_.SettingsPath + " holds values that " +
                             "cannot be read and are not used: " + problem + ".";
    QTimer::singleShot(0, this, [this, text] { PostMessage(text, "Settings"); });
}

bool TMainForm::SaveRdsSettings(TProfileFile& file) {
    if (!WriteRdsRecordChanges(file, FRds, rdsAsRead_))
        return false;
    if (FPreciseCarriers != preciseAsRead_ && !WritePreciseCarriers(file, FPreciseCarriers))
        return false;
    if (!WriteControlRecordChanges(file, controlRecord_, controlAsRead_))
        return false;
    return WriteSignalStageChanges(file, FSignalStages, stagesAsRead_);
}

void TMainForm::RdsSettingsSaved() {
    rdsAsRead_ = FRds;
    preciseAsRead_ = FPreciseCarriers;
    stagesAsRead_ = FSignalStages;
    controlAsRead_ = controlRecord_;
}

bool TMainForm::CarriersRebuildable() const {
    // Stopped by the user, and not inside a start or a stop's drain that waits
    // for events: an automatic restart also has the engine stopped for a moment,
    // with the stream still the user's.
    return engine_->FStopped.load() && !engine_->FRestartPending.load() &&
           engine_->PlayButtonCaption() == "Start" && engineCalls_ == 0;
}

void TMainForm::BuildCarriersAsChosen() {
    const TCarrierPrecision precision =
        FPreciseCarriers ? TCarrierPrecision::ExactPeriod : TCarrierPrecision::Recurrence;
    if (CarrierTables.PilotTable != nullptr) {
        if (CarrierTables.Precision == precision)
            return;
        ReleaseCarrierTables();
    }
    BuildCarrierTables(precision);
}

std::string TMainForm::RadioTextToSend() {
    if (FRds.RtFile.empty())
        return FRds.Rt;
    std::string text;
    std::string error;
    if (ReadRadioTextFile(FRds.RtFile, text, error)) {
        radioTextProblemTold_ = false;
        return text;
    }
    // A playout system that replaces its file now and then must not bring a
    // box every second: once, until the file can be read again. The box waits
    // for the event loop, as at the window's creation nothing may stop.
    if (!radioTextProblemTold_) {
        radioTextProblemTold_ = true;
        std::string text = error + "; the last text stays on air.";
        text[0] = 'T';  // the problem begins "the RadioText file"
        QTimer::singleShot(0, this, [this, text] { PostMessage(text, "RDS"); });
    }
    return radioTextOnAir_;
}

void TMainForm::PublishRdsSettings() {
    // The stages in front of the multiplex come with the same dialog and file
    // section; they too act from the encoder's next block, also while streaming.
    PublishSignalStages(FSignalStages);
    if (FRds.On)
        radioTextOnAir_ = RadioTextToSend();
    PublishRds(FRds, radioTextOnAir_);
    if (FRds.On) {
        RdsTimer->start();
        PublishRdsClockNow();
    } else {
        RdsTimer->stop();
    }
    // What the dialog set is what the next network command builds on.
    if (controlTarget_)
        controlTarget_->Changed(FRds);
}

// Each minute on its edge as it leaves the output (see StreamClockTime.h), on
// the system's clock or on the one a control protocol set.
void TMainForm::PublishRdsClockNow() {
    if (!FRds.Ct || engine_->FStopped.load())
        return;
    const auto frame = [this](double seconds, int64_t& playing) {
        return engine_->FramePlayingIn(seconds, playing);
    };
    const int64_t now = SystemClockNanoseconds();
    if (controlClockSet_)
        PublishStreamingClock(now + controlClockShift_ * int64_t{1000000000}, controlClockOffset_,
                              frame);
    else
        PublishStreamingClock(now, frame);
}

void TMainForm::RdsTimerTimer() {
    if (!FRds.On)
        return;
    if (!FRds.RtFile.empty()) {
        const std::string text = RadioTextToSend();
        if (text != radioTextOnAir_) {
            radioTextOnAir_ = text;
            PublishRds(FRds, radioTextOnAir_);
        }
    }
    PublishRdsClockNow();
}

void TMainForm::RdsMenuItemClick() {
    TRdsDialog dialog(FRds, FPreciseCarriers, FSignalStages, controlRecord_,
                      !CarriersRebuildable(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Another port, address or list: the server listens anew (its clients
    // connect again); the same settings leave it and its clients alone.
    if (dialog.Control() != controlRecord_) {
        controlRecord_ = dialog.Control();
        controlServer_.reset();
        controlTarget_.reset();
        StartControlServer();
    }
    // Takes effect at the encoder's next group, also while streaming.
    FRds = dialog.Settings();
    FSignalStages = dialog.SignalStages();
    PublishRdsSettings();
    // The tables can only change while no encoder reads them: else at the next Start.
    FPreciseCarriers = dialog.PreciseCarriers();
    if (CarriersRebuildable())
        BuildCarriersAsChosen();
}

}  // namespace quorvel
