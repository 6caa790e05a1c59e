// quorvel-run's stream on the private sound server (scripts/sound-server.sh)
// while every core is busy: for each buffer size, with and without real-time
// priority for the threads that encode, how often the stream broke.
//
//   source scripts/sound-server.sh && sound_server_start
//   build/bench/bench/audio/quorvel_load_bench
//   QUORVEL_LOAD_SECONDS=600 build/bench/bench/audio/quorvel_load_bench
//       --benchmark_filter='38400/realtime:1'    (a 10-minute hold)
//   QUORVEL_LOAD=0 ...                            (the same, idle)
//
// The load, at normal priority in child processes: a busy loop on every core
// and a memory churner (256 MB mapped, written and given back, over and over).
// The composite is recorded from device B's monitor by the server's own
// client (parec), as the real-audio tests record it. Counters per run:
//   restarts   the engine's automatic restarts (Rc)
//   gaps       10-ms stretches of the recording where the pilot is missing,
//              off its level or off its phase: each one a break on air
//   underruns  frames the output played as silence with no buffer queued,
//              and PortAudio's own underflow reports, from 1 s into the run
//              to half a second before its end (the start's lead-in and the
//              stop's drain are none)
//   dry_frames, underflow_reports   the two parts of underruns: where a gap
//              comes from (the engine late with a buffer, or the callback
//              late for the device); a gap with neither is the sound server's
//   holds      1 when there was none of the three
// At the end, one line per scheduling: the smallest buffer that held.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/audio/BenchDevices.h"
#include "engine/portaudio/PortAudioWaveSystem.h"
#include "tests/audio/ServerStreams.h"
#include "tests/audio/ToneAnalysis.h"
#include "tools/run/DeviceRun.h"
#include "tools/run/Runs.h"

namespace quorvel {
namespace {

constexpr double kRate = 192000;
constexpr size_t kPilotBlock = 1920;  // 10 ms: 190 pilot periods, so the phase repeats
constexpr double kPilotLevel = 0.08;

double RunSeconds() {
    const char* seconds = std::getenv("QUORVEL_LOAD_SECONDS");
    return seconds ? std::atof(seconds) : 20.0;
}

bool LoadWanted() {
    const char* load = std::getenv("QUORVEL_LOAD");
    return !load || std::strcmp(load, "0") != 0;
}

// Child processes that keep every core busy and the memory moving; gone with
// the object.
class TMachineLoad {
  public:
    TMachineLoad() {
        if (!LoadWanted())
            return;
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < cores; ++i)
            Spawn(&BusyLoop);
        Spawn(&MemoryChurn);
    }
    ~TMachineLoad() {
        for (const pid_t child : Children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    TMachineLoad(const TMachineLoad&) = delete;
    TMachineLoad& operator=(const TMachineLoad&) = delete;

  private:
    // A forked child of a process with threads may only make system calls:
    // neither loop touches the allocator or a lock.
    [[noreturn]] static void BusyLoop() {
        volatile uint64_t spin = 0;
        for (;;) spin = spin + 1;
    }
    [[noreturn]] static void MemoryChurn() {
        const size_t bytes = size_t(256) << 20;
        for (;;) {
            void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                               -1, 0);
            if (block == MAP_FAILED)
                _exit(1);
            std::memset(block, 0x5a, bytes);
            munmap(block, bytes);
        }
    }
    void Spawn(void (*work)()) {
        const pid_t child = fork();
        if (child == 0)
            work();
        if (child > 0)
            Children.push_back(child);
    }
    std::vector<pid_t> Children;
};

// 10-ms blocks where the pilot is missing, off its level or off the previous
// block's phase: from half a second after it came on to half a second before
// it went (the start's and the stop's edges are no breaks).
int PilotGaps(const std::vector<float>& composite) {
    std::vector<test::TTone> blocks;
    for (size_t at = 0; at + kPilotBlock <= composite.size(); at += kPilotBlock)
        blocks.push_back(test::MeasureTone(composite, at, kPilotBlock, 19000));
    auto onAir = [](const test::TTone& pilot) { return pilot.Amplitude > kPilotLevel / 2; };
    size_t first = 0, last = blocks.size();
    while (first < last && !onAir(blocks[first])) ++first;
    while (last > first && !onAir(blocks[last - 1])) --last;
    const size_t edge = static_cast<size_t>(0.5 * kRate) / kPilotBlock;
    if (last - first <= 2 * edge)
        return static_cast<int>(last - first);
    first += edge;
    last -= edge;
    int gaps = 0;
    for (size_t k = first + 1; k < last; ++k) {
        const bool level = std::fabs(blocks[k].Amplitude - kPilotLevel) < 0.004;
        const bool phase =
            std::fabs(std::remainder(blocks[k].Phase - blocks[k - 1].Phase, 2 * M_PI)) < 0.05;
        if (!level || !phase)
            ++gaps;
    }
    return gaps;
}

// The smallest buffer that held, per scheduling (0: none held).
std::map<bool, std::map<int, bool>> Held;

void BM_StreamUnderLoad(benchmark::State& state) {
    if (!std::getenv("QUORVEL_SOUND_SERVER")) {
        state.SkipWithError(
            "no private sound server (source scripts/sound-server.sh; sound_server_start)");
        return;
    }
    const int buffer = static_cast<int>(state.range(0));
    const bool realtime = state.range(1) != 0;
    TPortAudioWaveSystem waves;
    waves.SetRealtimeScheduling(realtime);
    int engineIn = -1, engineOut = -1;
    if (!FindServerDevices(waves, engineIn, engineOut)) {
        state.SkipWithError("the server's virtual devices are not listed");
        return;
    }
    TRunOptions options = MeasuredRunOptions(RunSeconds());
    options.Settings.BufferSize = buffer;
    PublishSettings(options.Settings);
    TCarrierTablesInUse carriers;
    for (auto _ : state) {
        const TPaCounters& counters = waves.Counters();
        auto drySoFar = [&counters] { return counters.SilentOutputFrames.load(); };
        auto reportsSoFar = [&counters] { return counters.OutputUnderflows.load(); };
        // A recording client that rides out the load (it asks the server to
        // hold half a second), so that a gap in it is one on air.
        test::TCompositeRecorder recording(500);
        TMachineLoad load;
        TDeviceRun run(waves, options, engineIn, engineOut, carriers);
        uint64_t dry = 0, reports = 0;
        std::thread meter([&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const uint64_t dryBefore = drySoFar(), reportsBefore = reportsSoFar();
            std::this_thread::sleep_for(std::chrono::duration<double>(options.Seconds - 1.5));
            dry = drySoFar() - dryBefore;
            reports = reportsSoFar() - reportsBefore;
        });
        const int status = run.Run();
        meter.join();
        recording.Stop();
        if (status != 0) {
            state.SkipWithError("quorvel-run's stream failed");
            break;
        }
        const int gaps = PilotGaps(recording.Left());
        const uint64_t underruns = dry + reports;
        const bool holds = run.Restarts() == 0 && gaps == 0 && underruns == 0;
        state.counters["restarts"] = run.Restarts();
        state.counters["gaps"] = gaps;
        state.counters["underruns"] = static_cast<double>(underruns);
        state.counters["dry_frames"] = static_cast<double>(dry);
        state.counters["underflow_reports"] = static_cast<double>(reports);
        state.counters["holds"] = holds;
        state.counters["refused_realtime"] = counters.Realtime.Refused.load();
        Held[realtime][buffer] = holds;
    }
}

// Slider positions: 2, 10, 20, 30 ms and the default 50 ms.
BENCHMARK(BM_StreamUnderLoad)
    ->ArgNames({"buffer", "realtime"})
    ->ArgsProduct({{7680, 38400, 76800, 115200, 192000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void PrintSmallestThatHeld() {
    for (const auto& [realtime, buffers] : Held) {
        // From the largest down: the smallest of an unbroken run that held.
        int smallest = 0;
        for (auto it = buffers.rbegin(); it != buffers.rend() && it->second; ++it)
            smallest = it->first;
        std::printf("%s real-time priority: smallest buffer that held: %s\n",
                    realtime ? "with" : "without",
                    smallest ? std::to_string(smallest).c_str() : "none");
    }
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    quorvel::PrintSmallestThatHeld();
    return 0;
}
