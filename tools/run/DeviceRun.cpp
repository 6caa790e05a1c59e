#include "tools/run/DeviceRun.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <limits>

#include "signal/BlockEncoder.h"
#include "signal/StreamClockTime.h"
#include "signal/ChainParams.h"

namespace quorvel {

namespace {

volatile std::sig_atomic_t StopRequested = 0;
void RequestStop(int) {
    StopRequested = 1;
    TLoopWake::WakeFromSignal();
}
volatile std::sig_atomic_t SettingsRequested = 0;
void RequestSettings(int) {
    SettingsRequested = 1;
    TLoopWake::WakeFromSignal();
}

// What the device layer reports: frames it moved without a buffer of ours, the
// overruns and underruns the devices themselves report (the sound system's
// xruns: a late callback, a stalled server), and streams given up as dead.
void PrintDeviceCounters(const TPaCounters& counters) {
    std::printf(
        "  device: %llu input frames dropped, %llu output frames of silence, "
        "%llu input overruns, %llu output underruns, %llu dead streams\n",
        static_cast<unsigned long long>(counters.DroppedInputFrames.load()),
        static_cast<unsigned long long>(counters.SilentOutputFrames.load()),
        static_cast<unsigned long long>(counters.InputOverflows.load()),
        static_cast<unsigned long long>(counters.OutputUnderflows.load()),
        static_cast<unsigned long long>(counters.DeadStreams.load()));
}

void PrintCounters(const TStreamEngine& engine) {
    for (const auto& line : engine.CounterLines()) std::printf("  %s\n", line.c_str());
    // What the drift control finds: the clocks' rate difference, the delay from
    // recording to playing where the devices tell the time well enough to
    // measure it, and backlogs dropped at once.
    std::printf("  drift: input clock %+.1f ppm against the output's", engine.ClockRatioPpm.load());
    if (engine.DelayKnown.load())
        std::printf(", delay %.1f ms", engine.DelaySeconds.load() * 1000);
    std::printf(", %u backlogs dropped\n", engine.BacklogDrops.load());
}

}  // namespace

TDeviceRun::TDeviceRun(TPortAudioWaveSystem& waves, const TRunOptions& options,
                       TDeviceChoice input, TDeviceChoice output, TCarrierTablesInUse& carriers)
    : Waves(waves),
      Counted(waves),
      Options(options),
      Carriers(carriers),
      Inputs(waves.InputList()),
      Outputs(waves.OutputList()),
      InChoice(std::move(input)),
      OutChoice(std::move(output)),
      Host(options.Settings, WAVE_MAPPER, WAVE_MAPPER, RealClock()),
      Engine(Counted, Host),
      Log(options.Log),
      Watch(StallLimit(options.Settings.BufferSize), 0.0),
      Rds([this](const std::string& text, bool noteworthy) {
          Log.Event(Clock.Now(), text, noteworthy);
      }) {
    Host.SetEngine(&Engine);
    // Messages and StopTimer come from notification threads: the loop looks at once.
    Host.OnQueuedWork([this] { Wake.Wake(); });
    Host.OnMessage([this](const std::string& message) { ShowMessage(message); });
    Host.OnEngineWait([this] { WhileEngineWaits(); });
    if (options.Capture)
        Engine.WriteToFileCheckBoxClick(true);
}

TDeviceRun::TDeviceRun(TPortAudioWaveSystem& waves, const TRunOptions& options, int inEntry,
                       int outEntry, TCarrierTablesInUse& carriers)
    : TDeviceRun(waves, options, TDeviceChoice::AtEntry(waves.InputList(), inEntry),
                 TDeviceChoice::AtEntry(waves.OutputList(), outEntry), carriers) {}

// No completion of one side for this long loses the stream: PortAudio's own
// stall limit (1 s), or four buffer times for long buffers.
double TDeviceRun::StallLimit(int bufferPosition) {
    const double bufferSeconds = (bufferPosition / 5) / 4 / 192000.0;
    return std::max(1.0, 4 * bufferSeconds);
}

namespace {

// ", MPX power limit 0 dBr" where the limiter is on.
std::string MpxLimitText(const TSignalStages& stages) {
    if (!stages.MpxPowerLimit)
        return {};
    return ", MPX power limit " + MpxThresholdText(stages.MpxPowerThresholdTenths) + " dBr";
}

}  // namespace

std::string TDeviceRun::Description() const {
    char text[512];
    std::snprintf(text, sizeof text,
                  "\"%s\" -> \"%s\", buffer %d, 38 kHz level %g %%, pre-emphasis %s, "
                  "clipper %s, cut-off %s%s%s%s%s, %s%s",
                  InName().c_str(), OutName().c_str(), Settings.BufferSize,
                  Level38kPercentFromPosition(Settings.Level38k),
                  Settings.PreEmphasis ? (Settings.PreEmphasis50us ? "50 us" : "75 us") : "off",
                  Settings.Clipper ? "on" : "off", Settings.CutOff ? "on" : "off",
                  Stages.ProtectionFilter ? ", protection filter" : "",
                  Stages.PeakControl ? ", peak control" : "",
                  MpxLimitText(Stages).c_str(),
                  Carriers.Precise() ? ", precise carriers" : "", Rds.Summary().c_str(),
                  Options.Capture ? ", capture to output.raw" : "");
    return text;
}

std::string TDeviceRun::InName() const {
    return InFound.Result == TDeviceLookup::TResult::Found ? Inputs[InEntry] : InChoice.Name();
}

std::string TDeviceRun::OutName() const {
    return OutFound.Result == TDeviceLookup::TResult::Found ? Outputs[OutEntry]
                                                            : OutChoice.Name();
}

// As the user's Start: Rc begins at 0.
void TDeviceRun::Start() {
    Engine.PlayButtonClick();
    Host.RunPending();
    LastRc = 0;
    if (Engine.Streaming())
        Log.Event(Clock.Now(), "stream started: " + Description());
}

// The engine's messages: on stderr, or events of the events log. A start
// tried again and again while a device is away fails alike each time: its
// message is told once.
void TDeviceRun::ShowMessage(const std::string& message) {
    if (WaitTold && message == LastMessage)
        return;
    LastMessage = message;
    if (Log.Events())
        Log.Event(Clock.Now(), "message: " + message);
    else
        std::cerr << "quorvel-run: " << message << std::endl;
}

// The events the engine and the devices leave in their counters.
void TDeviceRun::LookAtStream() {
    const double now = Clock.Now();
    const std::string refusal = RealtimeRefusal(Waves.Counters().Realtime);
    if (!refusal.empty() && !RealtimeTold) {
        RealtimeTold = true;
        Log.Event(now, refusal, true);
    }
    const uint64_t dead = Waves.Counters().DeadStreams.load();
    const int rc = Engine.Rc.load();
    for (int restart = LastRc + 1; restart <= rc; ++restart) {
        const std::string cause = dead != LastDeadStreams
                                      ? "a device stopped handing buffers back and was given up"
                                      : "a device was left with fewer than two buffers";
        Log.Event(now, "automatic restart, Rc " + std::to_string(restart) + ": " + cause);
        SetStatus(TStatus::Restarting, "automatic restart, Rc " + std::to_string(restart) +
                                           ": " + cause);
        RestartSeenAt = now;
    }
    if (rc > LastRc || dead != LastDeadStreams) {
        LastRc = rc;
        LastDeadStreams = dead;
    }

    const TStreamLook look{Counted.InputsDone.load(), Counted.OutputsDone.load(), Streaming()};
    const bool moved = look.InputsDone != Watched.InputsDone &&
                       look.OutputsDone != Watched.OutputsDone;
    Watched = look;
    const bool wasEverHeld = Watch.EverHeld();
    switch (Watch.Look(look, now)) {
        case TStreamWatch::TChange::Lost:
            Log.Event(now,
                      Streaming() ? "device lost: buffers stopped coming back"
                                  : "device lost: the stream stopped and did not start again",
                      true);
            if (Streaming())
                SetStatus(TStatus::Restarting, "device lost, buffers stopped coming back");
            RestartSeenAt = now;
            break;
        case TStreamWatch::TChange::Held:
            // A stream that runs after a loss or a wait: the device is back.
            if (wasEverHeld || WaitTold)
                Log.Event(now, "device back: both devices run again", true);
            WaitTold = false;
            SetStatus(TStatus::Streaming, Description(), wasEverHeld ? "" : "READY=1\n");
            break;
        case TStreamWatch::TChange::None:
            LookAtRecovery(moved);
            break;
    }

    LookAtCapture();
}

void TDeviceRun::LookAtCapture() {
    const double now = Clock.Now();
    const bool captureOpen = Options.Capture && Engine.CaptureOpen();
    if (captureOpen != CaptureWasOpen)
        Log.Event(now, captureOpen ? "capture file opened: output.raw"
                                   : "capture file closed: output.raw");
    CaptureWasOpen = captureOpen;
}

// SIGHUP: the settings file again, under the same command line. Levels, stages
// and RDS act at once (RDS at the encoder's next group); other devices,
// another buffer size or another carrier precision need a new stream, through
// the user's stop and start: the tables may be rebuilt only while no encoder runs.
void TDeviceRun::ReadSettingsAgain() {
    const double now = Clock.Now();
    TRunOptions fresh;
    std::string error;
    if (!ParseRunOptions(Options.Arguments, fresh, error)) {
        Log.Event(now, "settings not read again: " + error + "; the stream keeps its settings",
                  true);
        return;
    }
    TDeviceChoice inChoice(fresh.InputChoice, fresh.Settings.InputDevice),
        outChoice(fresh.OutputChoice, fresh.Settings.OutputDevice);
    const TDeviceLookup in = inChoice.Find(Inputs), out = outChoice.Find(Outputs);
    const bool found = in.Result == TDeviceLookup::TResult::Found &&
                       out.Result == TDeviceLookup::TResult::Found;
    // A running stream is not given up for devices that are not there; without
    // a stream, the new names are what the search looks for from now on.
    if (Streaming() && !found) {
        Log.Event(now,
                  "settings not read again: " + (in.Problem.empty() ? out.Problem : in.Problem) +
                      "; the stream keeps its settings",
                  true);
        return;
    }
    // The servers keep their sockets: clients connected now (a playout system
    // mid-sequence) would lose them, and a port that another program has
    // taken meanwhile would leave none. Said once, so nobody waits for it.
    if (fresh.Servers != Options.Servers)
        Log.Event(now,
                  "the [Control] settings (control server, status endpoint) take effect when "
                  "quorvel-run is started again",
                  true);
    const bool newDevices = in.Entry != InEntry || out.Entry != OutEntry ||
                            fresh.Settings.BufferSize != Settings.BufferSize;
    const bool newCarriers = fresh.PreciseCarriers != PreciseCarriers;
    Settings = fresh.Settings;
    PreciseCarriers = fresh.PreciseCarriers;
    Stages = fresh.Stages;
    InChoice = inChoice;
    OutChoice = outChoice;
    InFound = in;
    OutFound = out;
    InEntry = in.Entry;
    OutEntry = out.Entry;
    PublishSettings(Settings);
    PublishSignalStages(Stages);
    Host.Reconfigure(Settings, InEntry - 1, OutEntry - 1);
    Rds.Change(fresh.Rds);
    if (!Streaming()) {
        if (Carriers.Precise() != PreciseCarriers)
            Carriers.Rebuild(PreciseCarriers);
        Log.Event(now, "settings read again, for the next start: " + Description(), true);
        NextStartTry = now;
        return;
    }
    if (!newDevices && !newCarriers) {
        Log.Event(now, "settings read again: " + Description(), true);
        return;
    }
    Log.Event(now,
              newDevices ? "settings read again, a new stream for other devices or buffers"
                         : std::string("settings read again, a new stream for the carriers: ") +
                               (PreciseCarriers ? "precise" : "as always built"),
              true);
    NewStream();
}

// The user's stop and start, with the carrier tables built anew in between
// when their precision changed.
void TDeviceRun::NewStream() {
    if (Engine.Streaming()) {
        Engine.PlayButtonClick();  // the user's stop
        Host.RunPending();
    }
    if (Carriers.Precise() != PreciseCarriers)
        Carriers.Rebuild(PreciseCarriers);
    Start();
    Watch.Restarted(Clock.Now());
}

bool TDeviceRun::OpenControl(std::string& error) {
    if (!Options.ControlOn)
        return true;
    Control = std::make_unique<TControlServer>(RdsControl);
    if (!Control->Open(Options.Control, error)) {
        error = "--control-port: " + error;
        return false;
    }
    Log.Event(Clock.Now(),
              "RDS control on " + Options.Control.Address + " port " +
                  std::to_string(Control->Port()) + " for " + Options.Control.AllowedPeers,
              false);
    return true;
}

// Until the next due moment, a wake-up, or a control client's bytes, which are
// served at once: a change goes on air at the encoder's next group.
void TDeviceRun::SleepUntilDue() {
    if (!Control && !StatusEndpoint) {
        Wake.Sleep(NextDue() - Clock.Now());
        return;
    }
    ControlFds.clear();
    if (Control)
        Control->AddPollFds(ControlFds);
    if (StatusEndpoint)
        StatusEndpoint->AddPollFds(ControlFds);
    Wake.Sleep(NextDue() - Clock.Now(), ControlFds);
    if (Control)
        Control->Serve(0);
    if (StatusEndpoint)
        StatusEndpoint->Serve(0);
}

// Once a second: the RadioText file and the clock.
void TDeviceRun::TickRds() {
    if (Clock.Now() < NextRdsTick)
        return;
    NextRdsTick = Clock.Now() + 1.0;
    Rds.Tick(std::chrono::system_clock::now(), [this](double seconds, int64_t& frame) {
        return Engine.FramePlayingIn(seconds, frame);
    });
}

// The MPX power against the threshold of the settings (the limiter's, also
// while the limiter is off): the events log and the seconds view both tell.
// The threshold is a rule over whole minutes: in a stream's first minute the
// meter reads the mean of less, and a loud first second is no crossing.
void TDeviceRun::WatchMpxPower() {
    if (Clock.Now() < NextMpxLook)
        return;
    NextMpxLook = Clock.Now() + 1.0;
    SecondsStreaming = Streaming() ? SecondsStreaming + 1 : 0;
    if (SecondsStreaming <= kMpxPowerWindowSeconds)
        return;
    const std::string text =
        MpxWatch.Look(MeterReadings.MpxPowerDbr.load(), Stages.MpxPowerThresholdTenths / 10.0);
    if (!text.empty())
        Log.Event(Clock.Now(), text, true);
}

// The once-a-second view.
void TDeviceRun::ShowSecond() {
    if (Log.Events() || Clock.Now() < NextSecond)
        return;
    NextSecond += 1.0;
    const TLevels levels = TakeLevels();
    OutputPeak = std::max(OutputPeak, levels.Out);
    std::printf("[%.0f s] in L %.3f  R %.3f   out %.3f   output peak %.3f   MPX power %+.1f dBr\n",
                Clock.Now(), levels.InLeft, levels.InRight, levels.Out, OutputPeak,
                MeterReadings.MpxPowerDbr.load());
    PrintCounters(Engine);
    PrintDeviceCounters(Waves.Counters());
    std::fflush(stdout);
}

// The events log's summary: the peaks since the last one and the counters.
void TDeviceRun::ShowSummary() {
    const double period = Options.SummaryMinutes * 60.0;
    if (!Log.Events() || period <= 0)
        return;
    if (Clock.Now() < NextSummary)
        return;
    NextSummary += period;
    const TLevels levels = TakeLevels();
    OutputPeak = std::max(OutputPeak, levels.Out);
    const TPaCounters& device = Waves.Counters();
    char text[512];
    std::snprintf(
        text, sizeof text,
        "summary: peaks in L %.3f R %.3f out %.3f, output peak %.3f; MPX power %+.1f dBr; "
        "Rc %d, Sync %u, SCup %u, "
        "SCdown %u; %llu input frames dropped, %llu output frames of silence, %llu input "
        "overruns, %llu output underruns",
        levels.InLeft, levels.InRight, levels.Out, OutputPeak, MeterReadings.MpxPowerDbr.load(),
        Engine.Rc.load(), Engine.Sync.load(),
        Engine.SCup.load(), Engine.SCdown.load(),
        static_cast<unsigned long long>(device.DroppedInputFrames.load()),
        static_cast<unsigned long long>(device.SilentOutputFrames.load()),
        static_cast<unsigned long long>(device.InputOverflows.load()),
        static_cast<unsigned long long>(device.OutputUnderflows.load()));
    Log.Event(Clock.Now(), text);
}

// The earliest moment at which the loop has something to do, in the clock's
// seconds. Between two such moments it sleeps, unless woken.
double TDeviceRun::NextDue() const {
    double due = NextLook;
    if (!Log.Events())
        due = std::min(due, NextSecond);
    else if (Options.SummaryMinutes > 0 && NextSummary > 0)
        due = std::min(due, NextSummary);
    // A feed held back while the engine is stuck waits for a look at the stream.
    if (Notifier.WatchdogInterval() > 0 && Feed.NextFeed() > Clock.Now())
        due = std::min(due, Feed.NextFeed());
    due = std::min(due, NextRdsTick);
    due = std::min(due, NextMpxLook);
    if (!Streaming())
        due = std::min(due, NextStartTry);
    if (Host.StopTimerDueAt() >= 0)
        due = std::min(due, Host.StopTimerDueAt());
    if (Options.Seconds > 0)
        due = std::min(due, Options.Seconds);
    if (Options.GiveUpAfter > 0 && !Watch.Held())
        due = std::min(due, Watch.LostSince() + Options.GiveUpAfter);
    return due;
}

int TDeviceRun::Run() {
    Wake.WakeOnSignals();
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGHUP, RequestSettings);
    std::string error;
    if (!Rds.Begin(Options.Rds, error) || !OpenControl(error) || !OpenStatus(error)) {
        std::cerr << "quorvel-run: " << error << std::endl;
        return 2;
    }
    // Before the stream, so that its buffers are locked as well.
    const std::string unlocked = LockProcessMemory();
    const int refused = StartFirst();
    if (refused != 0)
        return refused;
    if (!Log.Events())
        std::printf("quorvel-run: %s\n", Description().c_str());
    if (!unlocked.empty())
        Log.Event(Clock.Now(), "memory not locked: " + unlocked, true);
    Rds.TellOn();
    NextStartTry = kSearchPeriod;
    NextRdsTick = 1.0;
    if (Log.Events() && Options.SummaryMinutes > 0)
        NextSummary = Options.SummaryMinutes * 60.0;

    while (!StopRequested && (Options.Seconds <= 0 || Clock.Now() < Options.Seconds)) {
        // Nothing to do between the due moments: the devices' threads run the
        // stream, and whatever needs the loop sooner wakes it.
        SleepUntilDue();
        if (StopRequested || (Options.Seconds > 0 && Clock.Now() >= Options.Seconds))
            break;
        Host.RunPending();
        if (SettingsRequested) {
            SettingsRequested = 0;
            ReadSettingsAgain();
        }
        if (Clock.Now() >= NextLook) {
            NextLook = Clock.Now() + kWatchLook;
            LookAtStream();
        }
        FeedWatchdog();
        if (!Streaming() && Clock.Now() >= NextStartTry)  // no stream, or a restart that failed
            TryAgain();
        if (Options.GiveUpAfter > 0 && !Watch.Held() &&
            Clock.Now() - Watch.LostSince() > Options.GiveUpAfter) {
            char why[128];
            std::snprintf(why, sizeof why, "gave up: no stream for %g s", Options.GiveUpAfter);
            return Finish(kGaveUpExitCode, why);
        }
        TickRds();
        WatchMpxPower();
        ShowSecond();
        ShowSummary();
    }
    return Finish(0, "");
}

// Stops the stream and tells what it did; returns `status`.
int TDeviceRun::Finish(int status, const std::string& why) {
    Notifier.Send("STOPPING=1\n");
    Host.OnEngineWait(nullptr);  // no more feeds through the last drain
    // What the devices missed while streaming, before the stop's drain runs them dry.
    const uint64_t dropped = Waves.Counters().DroppedInputFrames.load();
    const uint64_t silent = Waves.Counters().SilentOutputFrames.load();
    const uint64_t overruns = Waves.Counters().InputOverflows.load();
    const uint64_t underruns = Waves.Counters().OutputUnderflows.load();
    const double seconds = Clock.Now();
    if (!why.empty())
        Log.Event(seconds, why, true);
    Engine.StopForClose();
    Host.RunPending();
    LookAtCapture();  // the file's close

    if (Log.Events()) {
        char text[96];
        std::snprintf(text, sizeof text, "stopped after %.1f s, Rc %d", seconds, Engine.Rc.load());
        Log.Event(Clock.Now(), text);
    } else {
        std::printf("quorvel-run: stopped after %.1f s; %d automatic restarts (Rc), %zu messages\n",
                    seconds, Engine.Rc.load(), Host.Messages().size());
        std::printf(
            "  while streaming: %llu input frames dropped, %llu output frames of silence, "
            "%llu input overruns, %llu output underruns\n",
            static_cast<unsigned long long>(dropped), static_cast<unsigned long long>(silent),
            static_cast<unsigned long long>(overruns), static_cast<unsigned long long>(underruns));
        std::printf(
            "  frames recorded %llu, consumed %llu; buffers encoded %llu; output peak %.3f\n",
            static_cast<unsigned long long>(Engine.TotalFramesRecorded.load()),
            static_cast<unsigned long long>(Engine.TotalFramesConsumed.load()),
            static_cast<unsigned long long>(Engine.TotalBuffersEncoded.load()), OutputPeak);
        PrintCounters(Engine);
    }
    return status;
}

}  // namespace quorvel
