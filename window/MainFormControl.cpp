// The RDS control server in the window: when the RDS dialog or the settings
// file's [Control] section names a port, playout systems change the RDS over
// the network as they do with quorvel-run. The server runs on a thread of its own, so a
// client never holds up the window; its changes are queued to the GUI
// thread, which puts them on air through the dialog's own path and keeps
// them in the dialog's settings.

#include <QMetaObject>
#include <QTimer>

#include "signal/RdsParams.h"
#include "window/MainForm.h"

namespace quorvel {

void TMainForm::StartControlServer() {
    if (!controlRecord_.ControlOn())
        return;
    // Queued with the window as the context: a call still on its way when the
    // window goes is dropped, never run on a window that is no more.
    controlTarget_ = std::make_unique<TQueuedRdsTarget>(
        FRds,
        [this](const TRdsSettings& settings, bool restartText) {
            QMetaObject::invokeMethod(
                this, [this, settings, restartText] { TakeControlChange(settings, restartText); },
                Qt::QueuedConnection);
        },
        [this](std::time_t utc, int localOffsetSeconds) {
            QMetaObject::invokeMethod(
                this, [this, utc, localOffsetSeconds] { TakeControlClock(utc, localOffsetSeconds); },
                Qt::QueuedConnection);
        });
    controlServer_ = std::make_unique<TControlServerThread>(*controlTarget_);
    std::string error;
    if (controlServer_->Start(ControlServerSettingsOf(controlRecord_), error))
        return;
    controlServer_.reset();
    controlTarget_.reset();
    // The window streams without it; the box waits for the event loop, as
    // nothing may stop the window's creation.
    // `error` names the address, the port and the system's reason.
    const std::string text = "The RDS control server is off: " + error +
                             ". The window streams without it; another port can be set in "
                             "the RDS dialog.";
    QTimer::singleShot(0, this, [this, text] { PostMessage(text, "RDS control"); });
}

void TMainForm::TakeControlChange(const TRdsSettings& settings, bool restartText) {
    if (restartText)
        RestartRdsText();
    FRds = settings;
    PublishRdsSettings();
}

void TMainForm::TakeControlClock(std::time_t utc, int localOffsetSeconds) {
    controlClockSet_ = true;
    controlClockShift_ = utc - std::time(nullptr);
    controlClockOffset_ = localOffsetSeconds;
    PublishRdsClockNow();
}

}  // namespace quorvel
