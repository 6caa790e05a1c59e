// The monitor panel's ticks and the hidden service panel that rides on them.

#include "signal/ChainParams.h"
#include "window/MainForm.h"

namespace quorvel {
namespace {

const QColor kCaptionWhite(255, 255, 255);
const QColor kCaptionRed(255, 0, 0);
const QColor kCaptionGrey(128, 128, 128);

void SetLabelColour(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QString ReadOutText(int64_t percent) {
    return QStringLiteral("Output peak: %1%").arg(percent);
}

QString MpxPowerText(float dbr) {
    return QStringLiteral("MPX power: %1 dBr").arg(static_cast<double>(dbr), 0, 'f', 1);
}

}  // namespace

void TMainForm::ApplyBarUpdate(const TBarUpdate& update, TLevelBar* bar, TRotatedLabel* caption) {
    if (update.TurnRed) {
        caption->SetTextColor(kCaptionRed);
    }
    bar->SetPosition(update.Position);
}

void TMainForm::VUTimerTimer() {
    const TLevelTick tick =
        Meters.LevelTick(MeterReadings.CompositePeak.load(std::memory_order_relaxed),
                         MeterReadings.InputPeakLeft.load(std::memory_order_relaxed),
                         MeterReadings.InputPeakRight.load(std::memory_order_relaxed));
    ApplyBarUpdate(tick.Output, OutputVu1, OutputLabel);
    ApplyBarUpdate(tick.InputLeft, InputVuL, InputLeftLabel);
    ApplyBarUpdate(tick.InputRight, InputVuR, InputRightLabel);
    // The encoder starts its readings afresh before its next frame.
    MeterReadings.ResetRequest.store(true, std::memory_order_relaxed);
    const std::pair<const TBarUpdate*, TRotatedLabel*> holds[] = {
        {&tick.Output, OutputLabel},
        {&tick.InputLeft, InputLeftLabel},
        {&tick.InputRight, InputRightLabel}};
    for (const auto& [update, caption] : holds) {
        if (update->TurnWhite) {
            caption->SetTextColor(kCaptionWhite);
        }
    }
}

void TMainForm::PeakTimerTimer() {
    // The tick runs with the monitor off as well, for the interruption label
    // alone: a break in the stream must show whether the meters run or not.
    WatchInterruptions();
    TellSchedulingOnce();
    if (!CheckPeak->isChecked()) {
        return;
    }
    if (FDebugMode) {
        const std::array<std::string, 4> lines = engine_->CounterLines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            DebugLabels[i]->setText(QString::fromStdString(lines[i]));
            DebugLabels[i]->adjustSize();
        }
        MpxPowerLabel->setText(MpxPowerText(MeterReadings.MpxPowerDbr.load(std::memory_order_relaxed)));
        MpxPowerLabel->adjustSize();
    }
    MonitorLabel2->setText(ReadOutText(Meters.TakeReadOut()));
    MonitorLabel2->adjustSize();
}

void TMainForm::SetMonitorColours(const QColor& color) {
    SetLabelColour(MonitorLabel2, color);
    InputLeftLabel->SetTextColor(color);
    InputRightLabel->SetTextColor(color);
    OutputLabel->SetTextColor(color);
}

void TMainForm::CheckPeakClick() {
    if (CheckPeak->isChecked()) {
        ResetReadings();
        SetMonitorColours(kCaptionWhite);
        VUTimer->start();
        PeakTimer->start();  // restarted: the first read-out comes a second from now
    } else {
        // The kept levels, holds and the peak stay as they are: switching on
        // again goes on from them.
        MeterReadings.ResetRequest.store(true, std::memory_order_relaxed);
        VUTimer->stop();
        if (!PeakTimer->isActive()) {
            PeakTimer->start();  // the interruption label's tick (PeakTimerTimer)
        }
        SetMonitorColours(kCaptionGrey);
        MonitorLabel2->setText(ReadOutText(0));
        MonitorLabel2->adjustSize();
        for (TLevelBar* bar : {OutputVu1, InputVuL, InputVuR}) {
            bar->SetPosition(0);
        }
    }
    PublishParameters();
}

void TMainForm::FormKeyPress(char key) {
    if (!FTypedKeys.Feed(key)) {
        return;
    }
    if (FDebugMode) {
        CloseServicePanel();
    } else {
        OpenServicePanel();
    }
}

void TMainForm::OpenServicePanel() {
    FSavedClientHeight = height();
    setFixedSize(width(), kServiceClientHeight);
    Button1->setEnabled(true);
    WriteToFileCheckBox->setEnabled(true);
    FDebugMode = true;
}

void TMainForm::CloseServicePanel() {
    // Only the two controls go grey: a running capture goes on.
    setFixedSize(width(), FSavedClientHeight);
    Button1->setEnabled(false);
    WriteToFileCheckBox->setEnabled(false);
    FDebugMode = false;
}

}  // namespace quorvel
