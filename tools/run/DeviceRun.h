#pragma once
// One run of quorvel-run on the sound devices: the engine, the health watch,
// the service manager's protocol, RDS, the settings re-read on SIGHUP and the
// two views, driven by a main loop that sleeps until its next due moment.
//
// The configured devices are looked for by name at the start and again after
// the stream was lost, in lists the sound system scans anew about once a
// second, until both are there and the stream runs (DeviceSearch.cpp).

#include <memory>
#include <string>
#include <vector>

#include "control/StatusServer.h"
#include "engine/StreamEngine.h"
#include "engine/portaudio/PortAudioWaveSystem.h"
#include "engine/portaudio/RealtimeScheduling.h"
#include "tools/run/CompletionCounter.h"
#include "tools/run/DeviceChoice.h"
#include "tools/run/EventLog.h"
#include "tools/run/LoopWake.h"
#include "tools/run/RdsFeed.h"
#include "tools/run/RdsFeedControl.h"
#include "tools/run/MpxPowerWatch.h"
#include "tools/run/RunOptions.h"
#include "tools/run/Runs.h"
#include "tools/run/ServiceNotifier.h"
#include "tools/run/StreamWatch.h"
#include "tools/run/TerminalHost.h"
#include "tools/run/WatchdogFeed.h"

namespace quorvel {

struct TLevels {
    float InLeft = 0, InRight = 0, Out = 0;
};

class TDeviceRun {
  public:
    // The devices the user configured, looked for in the wave system's lists.
    // `carriers` are built by the caller and rebuilt here when SIGHUP changes
    // their precision.
    TDeviceRun(TPortAudioWaveSystem& waves, const TRunOptions& options, TDeviceChoice input,
               TDeviceChoice output, TCarrierTablesInUse& carriers);
    // The devices at these entries of the wave system's lists.
    TDeviceRun(TPortAudioWaveSystem& waves, const TRunOptions& options, int inEntry, int outEntry,
               TCarrierTablesInUse& carriers);

    // Streams until SIGINT, SIGTERM or --seconds; the process's exit status.
    int Run();

    // Automatic restarts of the stream (Rc), for the benchmark.
    int Restarts() const { return Engine.Rc.load(); }

    // How often the loop looks at the stream's completions at least: a stall
    // shows within the stall limit (1 s or more) and this.
    static constexpr double kWatchLook = 0.25;
    // How often a run without a stream looks for its devices again.
    static constexpr double kSearchPeriod = 1.0;

  private:
    // What a try to start found.
    enum class TStartTry { Started, Missing, Refused, Failed };
    // What the service manager's status line tells.
    enum class TStatus { None, Streaming, Restarting, Waiting };

    static double StallLimit(int bufferPosition);
    bool Streaming() const { return Engine.Streaming(); }
    std::string Description() const;
    std::string InName() const;
    std::string OutName() const;
    void Start();
    void LookAtStream();
    void LookAtCapture();
    void ReadSettingsAgain();
    void NewStream();
    void TickRds();
    bool OpenControl(std::string& error);
    void SleepUntilDue();
    void ShowSecond();
    // Once a second while streaming: a line when the MPX power crosses its threshold.
    void WatchMpxPower();
    void ShowSummary();
    void ShowMessage(const std::string& message);
    double NextDue() const;
    int Finish(int status, const std::string& why);

    // DeviceSearch.cpp
    int StartFirst();
    TStartTry TryToStart(bool rescan);
    void TryAgain();
    bool DevicesListed() const;
    std::string Missing() const;
    void Wait(const std::string& what);

    // ServiceReports.cpp
    void NoteLife();
    void FeedWatchdog();
    void WhileEngineWaits();
    void SetStatus(TStatus status, const std::string& text, const std::string& with = "");
    void LookAtRecovery(bool bothMoved);

    TPortAudioWaveSystem& Waves;
    TCompletionCounter Counted;
    const TRunOptions& Options;
    TRunSettings Settings = Options.Settings;
    TCarrierTablesInUse& Carriers;
    bool PreciseCarriers = Options.PreciseCarriers;
    TSignalStages Stages = Options.Stages;
    // The lists as last scanned, and where the configured devices stand in them.
    std::vector<std::string> Inputs, Outputs;
    TDeviceChoice InChoice, OutChoice;
    TDeviceLookup InFound, OutFound;
    int InEntry = 0, OutEntry = 0;
    // Before the host and the engine, which wake it up to their very end.
    TLoopWake Wake;
    TTerminalHost Host;
    TStreamEngine Engine;
    TEventLog Log;
    TServiceNotifier Notifier;
    TStreamWatch Watch;
    TStreamLook Watched;  // at the last look
    TRdsFeed Rds;
    // The RDS control server, when --control-port asks for it.
    TRdsFeedControl RdsControl{Rds};
    std::unique_ptr<TControlServer> Control;
    std::vector<pollfd> ControlFds;  // kept: the loop's sleeps take no new memory
    // The status endpoint, when --status-port asks for it (StatusEndpoint.cpp).
    std::unique_ptr<TStatusServer> StatusEndpoint;
    bool OpenStatus(std::string& error);
    TStatusReport StatusNow();
    // The meters' peaks a status request read, held for the next line or summary.
    TLevels HeldLevels;
    TLevels TakeLevels();  // for a line or the summary
    const TRunClock Clock = RealClock();
    // Keeps trying at the start, where a person at a terminal is told at once
    // that a name is wrong: under a service manager and with --give-up-after.
    const bool Patient = Options.GiveUpAfter > 0 || Notifier.Managed();

    int LastRc = 0;
    uint64_t LastDeadStreams = 0;
    bool CaptureWasOpen = false;
    bool RealtimeTold = false;  // the refusal of real-time priority is told once
    // A spell without a stream whose line has been given; the next stream held
    // is a device back.
    bool WaitTold = false;
    std::string LastMessage;  // the engine's last message, shown once per spell

    TWatchdogFeed Feed{Notifier.WatchdogInterval()};
    struct TLifeLook {
        uint64_t InputsDone = 0, OutputsDone = 0, DeadStreams = 0;
        int Rc = 0;
        bool operator==(const TLifeLook&) const = default;
    };
    TLifeLook Alive;  // at the last look for signs of life
    TStatus Status = TStatus::None;
    std::string StatusText;
    double RestartSeenAt = -1;  // the last automatic restart's time; -1: none

    double NextStartTry = 0, NextSecond = 1.0, NextSummary = 0, NextLook = 0, NextRdsTick = 0;
    double NextMpxLook = 1.0;
    TMpxPowerWatch MpxWatch;
    static constexpr int kMpxPowerWindowSeconds = 60;  // the meter's window
    int SecondsStreaming = 0;  // of the stream under way, looked at once a second
    float OutputPeak = 0;
};

}  // namespace quorvel
