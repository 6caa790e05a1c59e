#pragma once
// One run of quorvel-run on the sound devices: the engine, the health watch,
// the service manager's protocol, RDS, the settings re-read on SIGHUP and the
// two views, driven by a main loop that sleeps until its next due moment.

#include <string>
#include <vector>

#include "engine/StreamEngine.h"
#include "engine/portaudio/PortAudioWaveSystem.h"
#include "tools/run/CompletionCounter.h"
#include "tools/run/EventLog.h"
#include "tools/run/LoopWake.h"
#include "tools/run/RdsFeed.h"
#include "tools/run/RunOptions.h"
#include "tools/run/Runs.h"
#include "tools/run/ServiceNotifier.h"
#include "tools/run/StreamWatch.h"
#include "tools/run/TerminalHost.h"

namespace quorvel {

// The entry to use: the option, else the settings file's name, else the
// default. False (with a line on stderr) when the option names no device.
bool PickEntry(const std::vector<std::string>& list, const std::string& choice,
               const std::string& remembered, const char* direction, int& entry);

class TDeviceRun {
  public:
    // inEntry, outEntry: entries of the wave system's lists. `carriers` are
    // built by the caller and rebuilt here when SIGHUP changes their precision.
    TDeviceRun(TPortAudioWaveSystem& waves, const TRunOptions& options, int inEntry, int outEntry,
               TCarrierTablesInUse& carriers);

    // Streams until SIGINT, SIGTERM or --seconds; the process's exit status.
    int Run();

    // Automatic restarts of the stream (Rc), for the benchmark.
    int Restarts() const { return Engine.Rc.load(); }

    // How often the loop looks at the stream's completions at least: a stall
    // shows within the stall limit (1 s or more) and this.
    static constexpr double kWatchLook = 0.25;

  private:
    static double StallLimit(int bufferPosition);
    bool Streaming() const { return Engine.PlayButtonCaption() == "Stop"; }
    std::string Description() const;
    void Start();
    void LookAtStream();
    void LookAtCapture();
    void FeedWatchdog();
    void ReadSettingsAgain();
    void NewStream();
    void TickRds();
    void ShowSecond();
    void ShowSummary();
    double NextDue() const;
    int Finish(int status, const std::string& why);

    TPortAudioWaveSystem& Waves;
    TCompletionCounter Counted;
    const TRunOptions& Options;
    TRunSettings Settings = Options.Settings;
    TCarrierTablesInUse& Carriers;
    bool PreciseCarriers = Options.PreciseCarriers;
    const std::vector<std::string> Inputs, Outputs;
    int InEntry, OutEntry;
    // Before the host and the engine, which wake it up to their very end.
    TLoopWake Wake;
    TTerminalHost Host;
    TStreamEngine Engine;
    TEventLog Log;
    TServiceNotifier Notifier;
    TStreamWatch Watch;
    TRdsFeed Rds;
    const TRunClock Clock = RealClock();

    int LastRc = 0;
    uint64_t LastDeadStreams = 0;
    bool CaptureWasOpen = false;
    struct TFeedLook {
        uint64_t InputsDone = 0, OutputsDone = 0, DeadStreams = 0;
        int Rc = 0;
    };
    TFeedLook Fed;  // at the last watchdog feed's look
    double NextFeed = 0, NextStartTry = 0, NextSecond = 1.0, NextSummary = 0, NextLook = 0,
           NextRdsTick = 0;
    float OutputPeak = 0;
};

}  // namespace quorvel
