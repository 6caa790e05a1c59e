// TDeviceRun's search for its devices: the first start, and the tries again
// while there is no stream, each in device lists the sound system has scanned
// anew (a sound server that came late, a card plugged in again).

#include <iostream>

#include "tools/run/DeviceRun.h"

namespace quorvel {

namespace {

using TResult = TDeviceLookup::TResult;

void TellNotFound(const char* direction, const TDeviceLookup& lookup) {
    if (lookup.Result != TResult::Found)
        std::cerr << "quorvel-run: " << direction << " device: " << lookup.Problem
                  << " (see quorvel-run --list-devices)" << std::endl;
}

}  // namespace

// The run's first start; 0 when the run goes on, otherwise its exit status.
// A person at a terminal who names a device that the sound system does not
// list is told so at once, as is a stream that cannot start on devices that
// are there. With no device listed at all the sound server is not there (yet),
// and the run waits for it. Under a service manager, and with
// --give-up-after, every missing device is waited for.
int TDeviceRun::StartFirst() {
    switch (TryToStart(false)) {
        case TStartTry::Started:
            return 0;
        case TStartTry::Refused:
            TellNotFound("input", InFound);
            TellNotFound("output", OutFound);
            return 2;
        case TStartTry::Missing:
            if (!Patient && DevicesListed()) {
                TellNotFound("input", InFound);
                TellNotFound("output", OutFound);
                return 2;
            }
            Wait(Missing());
            return 0;
        case TStartTry::Failed:
            if (!Patient) {
                std::cerr << "quorvel-run: the stream did not start" << std::endl;
                return 1;
            }
            Wait("the stream did not start");
            return 0;
    }
    return 1;
}

// Looks for both devices (in lists scanned anew when `rescan`: only while no
// device is open) and starts the stream on them when both are there.
TDeviceRun::TStartTry TDeviceRun::TryToStart(bool rescan) {
    Feed.Life(Clock.Now());
    if (rescan) {
        Waves.RescanDevices();
        Inputs = Waves.InputList();
        Outputs = Waves.OutputList();
    }
    InFound = InChoice.Find(Inputs);
    OutFound = OutChoice.Find(Outputs);
    if (InFound.Result == TResult::Refused || OutFound.Result == TResult::Refused)
        return TStartTry::Refused;
    if (InFound.Result != TResult::Found || OutFound.Result != TResult::Found)
        return TStartTry::Missing;
    InEntry = InFound.Entry;
    OutEntry = OutFound.Entry;
    Host.Reconfigure(Settings, InEntry - 1, OutEntry - 1);
    Start();
    Feed.Life(Clock.Now());
    return Streaming() ? TStartTry::Started : TStartTry::Failed;
}

// About once a second while there is no stream: at the start, and after a
// restart that could not start (the device or the sound server went away).
void TDeviceRun::TryAgain() {
    const TStartTry tried = TryToStart(true);
    NextStartTry = Clock.Now() + kSearchPeriod;
    if (tried == TStartTry::Failed)
        Wait("the stream did not start");
    else if (tried != TStartTry::Started)
        Wait(Missing());
}

// Whether the sound system lists any device beside the default entries: a
// sound server that does not answer lists none.
bool TDeviceRun::DevicesListed() const {
    return Inputs.size() > 1 || Outputs.size() > 1;
}

// The devices not found, and why.
std::string TDeviceRun::Missing() const {
    std::string what;
    if (InFound.Result != TResult::Found)
        what = "input: " + InFound.Problem;
    if (OutFound.Result != TResult::Found)
        what += (what.empty() ? "output: " : "; output: ") + OutFound.Problem;
    if (!DevicesListed())
        what += " (no sound device is listed: is the sound server running?)";
    return what;
}

// A spell without a stream: said once, in one line, until a stream holds again.
void TDeviceRun::Wait(const std::string& what) {
    SetStatus(TStatus::Waiting, what);
    if (WaitTold)
        return;
    WaitTold = true;
    Log.Event(Clock.Now(),
              "waiting for device: " + what + "; looking again every second (\"" + InName() +
                  "\" -> \"" + OutName() + "\")",
              true);
}

}  // namespace quorvel
