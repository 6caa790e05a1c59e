// What the stream engine asks of the window. The engine may call ShowMessage
// and EnableStopTimer from a device notification thread: both only queue work
// for the UI thread, so the audio side never waits for the user.

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include "window/MainForm.h"

namespace quorvel {

void TMainForm::ShowMessageNow(const QString& text, const QString& caption) {
    if (options_.MessageSink) {
        options_.MessageSink(text, caption);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, this);
    box.exec();
}

void TMainForm::ShowMessage(const std::string& text, const std::string& caption) {
    const QString qtext = QString::fromStdString(text);
    const QString qcaption = QString::fromStdString(caption);
    if (QThread::currentThread() == thread()) {
        ShowMessageNow(qtext, qcaption);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, qtext, qcaption] { ShowMessageNow(qtext, qcaption); }, Qt::QueuedConnection);
}

void TMainForm::ProcessEvents() {
    // Wait for the next event, but no longer than a wake-up 2 ms away: the
    // drain's end is a flag set by a notification thread, not an event.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.start(2);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TMainForm::EnableStopTimer() {
    const uint32_t generation = stopTimerGeneration_.load();
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == stopTimerGeneration_.load()) {
                StopTimer->start();
            }
        },
        Qt::QueuedConnection);
}

void TMainForm::DisableStopTimer() {
    ++stopTimerGeneration_;
    StopTimer->stop();
}

void TMainForm::SetDeviceControlsEnabled(bool enabled) {
    InputComboBox->setEnabled(enabled);
    OutputComboBox->setEnabled(enabled);
    BufferBar->setEnabled(enabled);
}

void TMainForm::SetPlayButtonCaption(const std::string& caption) {
    PlayButton->setText(QString::fromStdString(caption));
}

int TMainForm::BufferBarPosition() {
    return BufferBar->value();
}

int TMainForm::InputDeviceId() {
    return InputComboBox->currentIndex() - 1;
}

int TMainForm::OutputDeviceId() {
    return OutputComboBox->currentIndex() - 1;
}

TPreEmphasisSet TMainForm::SelectedPreEmphasis() {
    return Pre50uSRadio->isChecked() ? psFifty : psSeventyFive;
}

void TMainForm::StoreFallBackSettings() {
    Meters.FallBack = kStreamFallBack;
}

}  // namespace quorvel
