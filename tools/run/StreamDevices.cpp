// quorvel-run on the machine's sound devices.

#include <csignal>
#include <cstdio>
#include <iostream>

#include "engine/StreamEngine.h"
#include "engine/portaudio/PortAudioWaveSystem.h"
#include "signal/BlockEncoder.h"
#include "signal/ChainParams.h"
#include "tools/run/Runs.h"
#include "tools/run/TerminalHost.h"

namespace quorvel {

namespace {

constexpr double kWatchStep = 0.010;

volatile std::sig_atomic_t StopRequested = 0;
void RequestStop(int) {
    StopRequested = 1;
}

void PrintList(const char* title, const std::vector<std::string>& list) {
    std::printf("%s\n", title);
    for (size_t i = 0; i < list.size(); ++i) std::printf("  %zu  %s\n", i, list[i].c_str());
}

// The entry to use: the option, else the settings file's name, else the default.
bool PickEntry(const std::vector<std::string>& list, const std::string& choice,
               const std::string& remembered, const char* direction, int& entry) {
    entry = 0;
    if (!choice.empty()) {
        std::string error;
        const auto found = ChooseDevice(list, choice, error);
        if (!found) {
            std::cerr << "quorvel-run: " << direction << " device: " << error << std::endl;
            return false;
        }
        entry = *found;
        return true;
    }
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == remembered)
            entry = static_cast<int>(i);
    if (!remembered.empty() && list[entry] != remembered)
        std::cerr << "quorvel-run: the " << direction << " device \"" << remembered
                  << "\" of the settings file is gone; using \"" << list[0] << "\"" << std::endl;
    return true;
}

struct TLevels {
    float InLeft = 0, InRight = 0, Out = 0;
};

// Takes the meter readings since the last look and asks the encoder to restart them.
TLevels TakeLevels() {
    TLevels levels;
    levels.InLeft = MeterReadings.InputPeakLeft.load() / 32768.0f;
    levels.InRight = MeterReadings.InputPeakRight.load() / 32768.0f;
    levels.Out = MeterReadings.CompositePeak.load();
    MeterReadings.ResetRequest.store(true);
    return levels;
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
}

}  // namespace

int ListDevices() {
    TPortAudioWaveSystem waves;
    if (waves.InitResult() != MMSYSERR_NOERROR) {
        std::cerr << "quorvel-run: PortAudio did not start: " << waves.InitError() << std::endl;
        return 1;
    }
    PrintList("Input devices:", waves.InputList());
    PrintList("Output devices:", waves.OutputList());
    return 0;
}

int StreamDevices(const TRunOptions& options) {
    TPortAudioWaveSystem waves;
    if (waves.InitResult() != MMSYSERR_NOERROR) {
        std::cerr << "quorvel-run: PortAudio did not start: " << waves.InitError() << std::endl;
        return 1;
    }
    const auto inputs = waves.InputList();
    const auto outputs = waves.OutputList();
    int inEntry = 0, outEntry = 0;
    if (!PickEntry(inputs, options.InputChoice, options.Settings.InputDevice, "input", inEntry) ||
        !PickEntry(outputs, options.OutputChoice, options.Settings.OutputDevice, "output",
                   outEntry))
        return 2;

    PublishSettings(options.Settings);
    TCarrierTablesInUse carriers;
    TTerminalHost host(options.Settings, inEntry - 1, outEntry - 1, RealClock());
    TStreamEngine engine(waves, host);
    host.SetEngine(&engine);
    if (options.Capture)
        engine.WriteToFileCheckBoxClick(true);

    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    std::printf(
        "quorvel-run: \"%s\" -> \"%s\", buffer %d, 38 kHz level %g %%, pre-emphasis %s, "
        "clipper %s, cut-off %s%s\n",
        inputs[inEntry].c_str(), outputs[outEntry].c_str(), options.Settings.BufferSize,
        Level38kPercentFromPosition(options.Settings.Level38k),
        options.Settings.PreEmphasis ? (options.Settings.PreEmphasis50us ? "50 us" : "75 us")
                                     : "off",
        options.Settings.Clipper ? "on" : "off", options.Settings.CutOff ? "on" : "off",
        options.Capture ? ", capture to output.raw" : "");

    engine.PlayButtonClick();  // as the user's Start: Rc 0
    host.RunPending();
    if (engine.PlayButtonCaption() != "Stop") {
        std::cerr << "quorvel-run: the stream did not start" << std::endl;
        return 1;
    }

    const TRunClock clock = RealClock();
    double nextReport = 1.0;
    float outputPeak = 0;
    bool lost = false;
    while (!StopRequested && (options.Seconds <= 0 || clock.Now() < options.Seconds)) {
        // While streaming the loop only watches: StopTimer's event and the
        // once-a-second report need no finer steps than this.
        clock.Wait(kWatchStep);
        host.RunPending();
        if (engine.PlayButtonCaption() != "Stop") {  // a restart that could not start
            lost = true;
            break;
        }
        if (clock.Now() < nextReport)
            continue;
        nextReport += 1.0;
        const TLevels levels = TakeLevels();
        outputPeak = std::max(outputPeak, levels.Out);
        std::printf("[%.0f s] in L %.3f  R %.3f   out %.3f   output peak %.3f\n", clock.Now(),
                    levels.InLeft, levels.InRight, levels.Out, outputPeak);
        PrintCounters(engine);
        PrintDeviceCounters(waves.Counters());
        std::fflush(stdout);
    }

    // What the devices missed while streaming, before the stop's drain runs them dry.
    const uint64_t dropped = waves.Counters().DroppedInputFrames.load();
    const uint64_t silent = waves.Counters().SilentOutputFrames.load();
    const uint64_t overruns = waves.Counters().InputOverflows.load();
    const uint64_t underruns = waves.Counters().OutputUnderflows.load();
    const double seconds = clock.Now();
    engine.StopForClose();
    host.RunPending();

    std::printf("quorvel-run: stopped after %.1f s; %d automatic restarts (Rc), %zu messages\n",
                seconds, engine.Rc.load(), host.Messages().size());
    std::printf(
        "  while streaming: %llu input frames dropped, %llu output frames of silence, "
        "%llu input overruns, %llu output underruns\n",
        static_cast<unsigned long long>(dropped), static_cast<unsigned long long>(silent),
        static_cast<unsigned long long>(overruns), static_cast<unsigned long long>(underruns));
    std::printf("  frames recorded %llu, consumed %llu; buffers encoded %llu; output peak %.3f\n",
                static_cast<unsigned long long>(engine.TotalFramesRecorded.load()),
                static_cast<unsigned long long>(engine.TotalFramesConsumed.load()),
                static_cast<unsigned long long>(engine.TotalBuffersEncoded.load()), outputPeak);
    PrintCounters(engine);
    if (lost) {
        std::cerr << "quorvel-run: the stream stopped and could not start again" << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace quorvel
