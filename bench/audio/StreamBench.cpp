// The encoder streaming on the private sound server (scripts/sound-server.sh):
// the process's CPU time per second of audio, per thread group, and the time a
// sound takes from the input device to the output device.
//
//   source scripts/sound-server.sh && sound_server_start
//   build/bench/bench/audio/quorvel_audio_bench
//
// Three runs side by side, at the window's default buffer:
//   loop:0  the device layer woken as it once was (the callback posts at every
//           finished header, the notification threads look every 100 ms) and a
//           main loop that looks every 10 ms, as quorvel-run's once did;
//   loop:1  the device layer as it is now (one wake-up per buffer), the same
//           main loop looking every 10 ms;
//   loop:2  quorvel-run's own run as it streams now: its main loop sleeps
//           until its next due moment (a look at the stream four times a
//           second, the report, the RDS tick). Events log, no summaries, RDS
//           off; latency is not probed in this run (the engine is loop:1's).
//
// Counters, in percent of one core over the given seconds of streaming with
// nothing else running: cpu_percent (every thread of the process), cpu_own (the
// three groups of ours: cpu_callbacks, PortAudio's callbacks; cpu_notify, the
// notification threads with pump and encoder; cpu_main, the main loop),
// cpu_server_client (the sound server's client library); wakeups_* (times per
// second the group's threads went to sleep); latency_ms (from a tone burst
// played into device A, as heard on A's monitor, to its mono part in the
// composite on B's monitor; both heard by streams started together), restarts
// (Rc, should be 0).

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/audio/BenchDevices.h"
#include "bench/audio/ThreadCpu.h"
#include "engine/StreamEngine.h"
#include "engine/portaudio/PortAudioWaveSystem.h"
#include "tools/run/DeviceRun.h"
#include "tools/run/Runs.h"
#include "tools/run/TerminalHost.h"

namespace quorvel {
namespace {

constexpr uint32_t kRate = 192000;

constexpr uint32_t kProbeSeconds = 4;

// The main loop: a look every `step` seconds.
void WatchFor(TTerminalHost& host, double seconds, double step) {
    using TClock = std::chrono::steady_clock;
    const auto stepTime =
        std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(step));
    const auto end = TClock::now() + std::chrono::duration_cast<TClock::duration>(
                                         std::chrono::duration<double>(seconds));
    for (auto now = TClock::now(); now < end; now = TClock::now()) {
        std::this_thread::sleep_for(std::min(TClock::duration(end - now), stepTime));
        host.RunPending();
    }
}

constexpr double kPollingLoopStep = 0.010;  // quorvel-run's look, once

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void ReportGroups(benchmark::State& state, const std::map<TThreadGroup, TGroupUse>& groups,
                  double wall) {
    double own = 0;
    for (const auto group : {TThreadGroup::Callbacks, TThreadGroup::Notification,
                             TThreadGroup::MainLoop, TThreadGroup::ServerClient}) {
        const auto found = groups.find(group);
        const TGroupUse use = found == groups.end() ? TGroupUse{} : found->second;
        state.counters[std::string("cpu_") + NameOf(group)] = 100.0 * use.Seconds / wall;
        state.counters[std::string("wakeups_") + NameOf(group)] = use.Wakeups / wall;
        if (group != TThreadGroup::ServerClient)
            own += use.Seconds;
    }
    state.counters["cpu_own"] = 100.0 * own / wall;
}

// One long header each way, played and recorded through the device layer.
struct TProbe {
    std::vector<float> Played;
    std::vector<float> Heard, HeardAtInput;
    WAVEHDR PlayHeader{}, HearHeader{}, HearInputHeader{};
    std::mutex Lock;
    int Back = 0;
    static void InDone(IWaveIn*, uint32_t message, void* self, WAVEHDR*) {
        if (message != MM_WIM_DATA)
            return;
        auto* probe = static_cast<TProbe*>(self);
        std::lock_guard lock(probe->Lock);
        ++probe->Back;
    }
    static void OutDone(IWaveOut*, uint32_t message, void* self, WAVEHDR*) {
        if (message != MM_WOM_DONE)
            return;
        auto* probe = static_cast<TProbe*>(self);
        std::lock_guard lock(probe->Lock);
        ++probe->Back;
    }
};

TWaveFormat FloatStereo() {
    TWaveFormat f;
    f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    f.nChannels = 2;
    f.nSamplesPerSec = kRate;
    f.wBitsPerSample = 32;
    f.nBlockAlign = 8;
    f.nAvgBytesPerSec = kRate * 8;
    return f;
}

// The first frame from which the 1 kHz part of `left` reaches half of `level`,
// in 1 ms steps (over 5 ms windows: whole periods).
int64_t OnsetOf(const std::vector<float>& left, double level) {
    const size_t window = 960;
    for (size_t at = 0; at + window <= left.size(); at += 192) {
        double re = 0, im = 0;
        for (size_t n = 0; n < window; ++n) {
            const double angle = 2 * M_PI * 1000.0 * n / kRate;
            re += left[at + n] * std::cos(angle);
            im -= left[at + n] * std::sin(angle);
        }
        if (2 * std::hypot(re, im) / window > level / 2)
            return static_cast<int64_t>(at);
    }
    return -1;
}

// quorvel-run's run on the main thread, as the program streams; a thread of
// the benchmark's own takes the readings over `seconds` after one to settle.
void StreamAsQuorvelRun(benchmark::State& state, double seconds) {
    TPortAudioWaveSystem waves;
    int engineIn = -1, engineOut = -1;
    if (!FindServerDevices(waves, engineIn, engineOut)) {
        state.SkipWithError("the server's virtual devices are not listed");
        return;
    }
    const TRunOptions options = MeasuredRunOptions(1.0 + seconds + 0.5);
    PublishSettings(options.Settings);
    TCarrierTablesInUse carriers;
    for (auto _ : state) {
        TDeviceRun run(waves, options, engineIn, engineOut, carriers);
        std::map<TThreadGroup, TGroupUse> use;
        double wall = 0, cpu = 0;
        std::thread meter([&] {
            pthread_setname_np(pthread_self(), "qv-bench");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double cpuBefore = ProcessCpuSeconds();
            const TThreadTimes before = ReadThreadTimes();
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            use = UsePerGroup(before, ReadThreadTimes());
            cpu = ProcessCpuSeconds() - cpuBefore;
        });
        const int status = run.Run();
        meter.join();
        if (status != 0) {
            state.SkipWithError("quorvel-run's stream failed");
            break;
        }
        ReportGroups(state, use, wall);
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["audio_seconds"] = wall;
        state.counters["latency_ms"] = -1;
        state.counters["restarts"] = run.Restarts();
    }
}

void BM_StreamOnSoundServer(benchmark::State& state) {
    if (!std::getenv("QUORVEL_SOUND_SERVER")) {
        state.SkipWithError(
            "no private sound server (source scripts/sound-server.sh; sound_server_start)");
        return;
    }
    const double seconds = static_cast<double>(state.range(0));
    if (state.range(1) == 2) {
        StreamAsQuorvelRun(state, seconds);
        return;
    }
    const bool perBuffer = state.range(1) != 0;
    const double loopStep = kPollingLoopStep;
    TPortAudioWaveSystem waves;
    waves.SetWakeScheme(perBuffer ? TPaWakeScheme::PerBuffer : TPaWakeScheme::EveryFinish);
    const auto inputs = waves.InputList();
    const auto outputs = waves.OutputList();
    const int engineIn = EntryOf(inputs, "quorvel_a_in"),
              engineOut = EntryOf(outputs, "quorvel_b_out");
    const int probeOut = EntryOf(outputs, "quorvel_a_out"),
              probeIn = EntryOf(inputs, "quorvel_b_in");
    if (engineIn < 0 || engineOut < 0 || probeOut < 0 || probeIn < 0) {
        state.SkipWithError("the server's virtual devices are not listed");
        return;
    }

    TRunSettings settings;  // the window's defaults: every stage on, buffer 192000
    PublishSettings(settings);
    TCarrierTablesInUse carriers;
    TTerminalHost host(settings, engineIn - 1, engineOut - 1, RealClock());
    TStreamEngine engine(waves, host);
    host.SetEngine(&engine);

    // The probe: silence, then from `burstAt` a 1 kHz tone on both channels.
    const uint32_t total = kProbeSeconds * kRate;
    const uint32_t burstAt = total / 2;
    TProbe probe;
    probe.Played.assign(2 * static_cast<size_t>(total), 0.0f);
    for (uint32_t n = burstAt; n < total; ++n)
        probe.Played[2 * n] = probe.Played[2 * n + 1] =
            0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * (n - burstAt) / kRate));
    probe.Heard.assign(2 * static_cast<size_t>(total), 0.0f);
    probe.PlayHeader.lpData = reinterpret_cast<char*>(probe.Played.data());
    probe.PlayHeader.dwBufferLength = total * 8;
    probe.HearHeader.lpData = reinterpret_cast<char*>(probe.Heard.data());
    probe.HearHeader.dwBufferLength = total * 8;
    probe.HeardAtInput.assign(2 * static_cast<size_t>(total), 0.0f);
    probe.HearInputHeader.lpData = reinterpret_cast<char*>(probe.HeardAtInput.data());
    probe.HearInputHeader.dwBufferLength = total * 8;

    for (auto _ : state) {
        engine.PlayButtonClick();
        // The engine alone: the process's CPU time over `seconds` of streaming,
        // after a second to settle.
        WatchFor(host, 1.0, loopStep);
        const double cpuBefore = ProcessCpuSeconds();
        const TThreadTimes threadsBefore = ReadThreadTimes();
        const auto start = std::chrono::steady_clock::now();
        WatchFor(host, seconds, loopStep);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const TThreadTimes threadsAfter = ReadThreadTimes();
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        ReportGroups(state, UsePerGroup(threadsBefore, threadsAfter), wall);

        std::unique_ptr<IWaveOut> player;
        std::unique_ptr<IWaveIn> listener, inputListener;
        waves.OutOpen(player, probeOut - 1, FloatStereo(), &TProbe::OutDone, &probe);
        waves.InOpen(listener, probeIn - 1, FloatStereo(), &TProbe::InDone, &probe);
        waves.InOpen(inputListener, engineIn - 1, FloatStereo(), &TProbe::InDone, &probe);
        if (!player || !listener || !inputListener) {
            state.SkipWithError("the probe devices did not open");
            break;
        }
        player->PrepareHeader(&probe.PlayHeader);
        listener->PrepareHeader(&probe.HearHeader);
        inputListener->PrepareHeader(&probe.HearInputHeader);
        player->Pause();
        player->Write(&probe.PlayHeader);
        listener->AddBuffer(&probe.HearHeader);
        inputListener->AddBuffer(&probe.HearInputHeader);
        player->Restart();
        listener->Start();
        inputListener->Start();
        for (;;) {
            WatchFor(host, 0.01, 0.01);
            std::lock_guard lock(probe.Lock);
            if (probe.Back == 3)
                break;
        }
        player->Close();
        listener->Close();
        inputListener->Close();
        const int restarts = engine.Rc.load();
        engine.StopForClose();

        // The burst where the engine records it (device A's monitor) and in the
        // composite (device B's monitor), both heard by streams started together.
        std::vector<float> atInput(total), atOutput(total);
        for (uint32_t n = 0; n < total; ++n) {
            atInput[n] = probe.HeardAtInput[2 * n];
            atOutput[n] = probe.Heard[2 * n];
        }
        const int64_t entered = OnsetOf(atInput, 0.5);
        const int64_t left = OnsetOf(atOutput, 0.43);  // the mono part: 0.43 x (0.5 + 0.5)
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["audio_seconds"] = wall;
        state.counters["latency_ms"] =
            entered < 0 || left < 0 ? -1.0 : 1000.0 * static_cast<double>(left - entered) / kRate;
        state.counters["restarts"] = restarts;
    }
}

BENCHMARK(BM_StreamOnSoundServer)
    ->ArgNames({"seconds", "loop"})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Args({60, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
