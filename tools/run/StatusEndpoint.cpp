// quorvel-run's status endpoint: what the stream is doing, for a monitoring
// system or a person elsewhere, read from the same counters as the lines and
// events (relaxed atomics), so a request never waits on the audio.

#include <algorithm>

#include "signal/ChainParams.h"
#include "tools/run/DeviceRun.h"

namespace quorvel {

namespace {

// The meters' peaks since the last look; the encoder starts them afresh.
TLevels ReadMeters() {
    TLevels levels;
    levels.InLeft = MeterReadings.InputPeakLeft.load() / 32768.0f;
    levels.InRight = MeterReadings.InputPeakRight.load() / 32768.0f;
    levels.Out = MeterReadings.CompositePeak.load();
    MeterReadings.ResetRequest.store(true);
    return levels;
}

TLevels Louder(const TLevels& a, const TLevels& b) {
    return {std::max(a.InLeft, b.InLeft), std::max(a.InRight, b.InRight), std::max(a.Out, b.Out)};
}

}  // namespace

// For the lines and the summary: the peaks since the last of them, including
// what status requests read in between.
TLevels TDeviceRun::TakeLevels() {
    const TLevels levels = Louder(ReadMeters(), HeldLevels);
    HeldLevels = {};
    return levels;
}

bool TDeviceRun::OpenStatus(std::string& error) {
    if (Options.StatusPort == 0)
        return true;
    StatusEndpoint = std::make_unique<TStatusServer>([this] { return StatusNow(); });
    if (!StatusEndpoint->Open(Options.StatusAddress, Options.StatusPort, error)) {
        error = "--status-port: " + error;
        return false;
    }
    Log.Event(Clock.Now(),
              "status on http://" + Options.StatusAddress + ":" +
                  std::to_string(StatusEndpoint->Port()) + "/status and /metrics",
              false);
    return true;
}

TStatusReport TDeviceRun::StatusNow() {
    TStatusReport report;
    report.State = Status == TStatus::Streaming    ? "streaming"
                   : Status == TStatus::Restarting ? "restarting"
                   : Status == TStatus::Waiting    ? "waiting for a device"
                   : Streaming()                   ? "streaming"
                                                   : "stopped";
    report.Input = InName();
    report.Output = OutName();
    report.BufferSize = Settings.BufferSize;
    report.Seconds = Clock.Now();
    // Peaks since the last request, what a monitoring system's scrapes want;
    // held for the next line or summary as well.
    const TLevels levels = ReadMeters();
    HeldLevels = Louder(HeldLevels, levels);
    report.InLeft = levels.InLeft;
    report.InRight = levels.InRight;
    report.Out = levels.Out;
    report.OutputPeak = std::max(OutputPeak, levels.Out);
    report.Restarts = Engine.Rc.load();
    report.BacklogsDropped = Engine.BacklogDrops.load();
    const TPaCounters& device = Waves.Counters();
    report.InputFramesDropped = device.DroppedInputFrames.load();
    report.OutputFramesOfSilence = device.SilentOutputFrames.load();
    report.InputOverruns = device.InputOverflows.load();
    report.OutputUnderruns = device.OutputUnderflows.load();
    // The 60-s MPX power the encoder measures, once there is a stream to measure.
    if (Streaming())
        report.MpxPowerDbr = MeterReadings.MpxPowerDbr.load(std::memory_order_relaxed);
    const TRdsSettings& rds = Rds.Current();
    report.RdsOn = rds.On;
    report.RdsPi = rds.Pi;
    report.RdsPs = rds.Ps;
    report.RdsRt = rds.Rt;
    return report;
}

}  // namespace quorvel
