// What the stream engine asks of the window. The engine may call ShowMessage,
// EnableStopTimer and CaptureSwitchedOff from a device notification thread: they
// only queue work for the UI thread, so the audio side never waits for the user.

#include <QCoreApplication>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QThread>
#include <chrono>

#include "window/MainForm.h"

namespace quorvel {

void TMainForm::ShowMessageNow(const QString& text, const QString& caption) {
    ShowBox(text, caption, false);
}

void TMainForm::ShowBox(const QString& text, const QString& caption, bool queuedMessage) {
    ++openBoxes_;
    if (options_.MessageSink) {
        options_.MessageSink(text, caption);
    } else {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, this);
        if (queuedMessage)
            openBox_ = &box;
        box.exec();
    }
    --openBoxes_;
    // Messages that came while this box was open wait for it to go.
    if (messages_.Waiting() > 0)
        messageTimer_->start(0);
}

void TMainForm::ShowMessage(const std::string& text, const std::string& caption) {
    if (QThread::currentThread() == thread()) {
        PostMessage(text, caption);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, text, caption] { PostMessage(text, caption); }, Qt::QueuedConnection);
}

// A device that fails again and again repeats its message with every automatic
// restart: the queue counts what is open or waiting already instead of stacking
// box on box, and the open box shows the count as it grows.
void TMainForm::PostMessage(const std::string& text, const std::string& caption) {
    if (messages_.Post(text, caption) && openBox_)
        openBox_->setText(QString::fromStdString(messages_.OpenBoxText()));
    ShowWaitingMessages();
}

// The stream runs on at normal priority, where short buffers may break under
// load: whoever looks after the station learns it once, not at every start.
void TMainForm::TellSchedulingOnce() {
    if (schedulingTold_)
        return;
    const std::string note = waves_.SchedulingNote();
    if (note.empty())
        return;
    schedulingTold_ = true;
    PostMessage(note, "Warning");
}

TMainForm::TEngineCall::~TEngineCall() {
    if (--form_.engineCalls_ == 0)
        form_.ShowWaitingMessages();
}

// Opens the next waiting message's box, at once when no box is open, no call
// into the engine is under way and the quiet time after the last box has
// passed; otherwise later, when the last of these ends.
void TMainForm::ShowWaitingMessages() {
    if (openBoxes_ > 0 || engineCalls_ > 0)
        return;
    const auto wait = messages_.TimeToNext(std::chrono::steady_clock::now());
    if (!wait)
        return;
    if (*wait > std::chrono::steady_clock::duration::zero()) {
        messageTimer_->start(std::chrono::ceil<std::chrono::milliseconds>(*wait));
        return;
    }
    messages_.OpenNext();
    ShowBox(QString::fromStdString(messages_.OpenBoxText()),
            QString::fromStdString(messages_.OpenBoxCaption()), true);
    openBox_ = nullptr;
    messages_.Dismissed(std::chrono::steady_clock::now());
    ShowWaitingMessages();
}

void TMainForm::CaptureSwitchedOff() {
    if (QThread::currentThread() == thread()) {
        UntickWriteToFileIfCaptureOff();
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { UntickWriteToFileIfCaptureOff(); }, Qt::QueuedConnection);
}

// The box follows the engine: capture that switched itself off after a file
// error unticks it. The engine has already done what the box's handler would
// do, so the handler does not run. A box ticked again since then stays ticked.
void TMainForm::UntickWriteToFileIfCaptureOff() {
    if (engine_->CaptureEnabled())
        return;
    const QSignalBlocker quiet(WriteToFileCheckBox);
    WriteToFileCheckBox->setChecked(false);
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
