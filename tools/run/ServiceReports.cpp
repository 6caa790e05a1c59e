// TDeviceRun's reports to the service manager: the watchdog, fed while the
// engine shows life (WatchdogFeed.h), and the status line that says whether
// the run streams, restarts its stream or waits for a device.

#include "tools/run/DeviceRun.h"

namespace quorvel {

// Any change of the completion counts, the dead streams or the restarts is life.
void TDeviceRun::NoteLife() {
    const TLifeLook look{Counted.InputsDone.load(), Counted.OutputsDone.load(),
                         Waves.Counters().DeadStreams.load(), Engine.Rc.load()};
    if (!(look == Alive))
        Feed.Life(Clock.Now());
    Alive = look;
}

void TDeviceRun::FeedWatchdog() {
    NoteLife();
    if (Feed.Due(Clock.Now()))
        Notifier.Send("WATCHDOG=1\n");
}

// Inside the engine's own waits the main loop does not run: an automatic
// restart drains the old stream there, and a failed start gives its devices
// up there. The watchdog is fed on from here while buffers come back.
void TDeviceRun::WhileEngineWaits() {
    if (Engine.FRestartPending.load()) {
        SetStatus(TStatus::Restarting, "the stream stalled, starting it again");
        RestartSeenAt = Clock.Now();
    }
    FeedWatchdog();
}

// Sent only when it says something new, or with `with` (other lines for the
// same datagram, such as READY=1).
void TDeviceRun::SetStatus(TStatus status, const std::string& text, const std::string& with) {
    const char* const word = status == TStatus::Streaming    ? "Streaming "
                             : status == TStatus::Restarting ? "Restarting: "
                             : status == TStatus::Waiting    ? "Waiting for device: "
                                                             : "";
    const std::string line = word + text;
    if (line == StatusText && with.empty())
        return;
    Status = status;
    StatusText = line;
    Notifier.Send(with + "STATUS=" + line + "\n");
}

// An automatic restart that the stream watch never saw as a loss: streaming
// again once both sides have completed for the watch's settling time since.
void TDeviceRun::LookAtRecovery(bool bothMoved) {
    if (Status == TStatus::Restarting && Watch.Held() && bothMoved &&
        Clock.Now() - RestartSeenAt >= TStreamWatch::kSettle)
        SetStatus(TStatus::Streaming, Description());
}

}  // namespace quorvel
