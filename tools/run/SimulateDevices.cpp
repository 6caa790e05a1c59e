// quorvel-run --simulate: the same engine on simulated devices with clocks of
// their own, in virtual time, as fast as the machine runs.

#include <cmath>
#include <cstdio>

#include "engine/SimulatedWaveSystem.h"
#include "engine/StreamEngine.h"
#include "tools/run/Runs.h"
#include "tools/run/TerminalHost.h"

namespace quorvel {

namespace {

// The test tone: 1 kHz on the left only, 400 Hz on the right only, half scale.
void TestTone(int16_t* frames, uint32_t count, uint64_t first) {
    for (uint32_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(first + i) / kSimSampleRate;
        frames[2 * i] = static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * 1000 * t)));
        frames[2 * i + 1] = static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * 400 * t)));
    }
}

// Frames recorded and handed back but not yet taken by the pump.
uint64_t FramesWaiting(const TStreamEngine& engine) {
    uint64_t frames = 0;
    for (int i = 0; i < kRingSlots; ++i)
        if (engine.InRing.States[i].load() == ssRecorded)
            frames += engine.InRing.Headers[i].dwBytesRecorded / 4;
    return frames;
}

}  // namespace

int SimulateDevices(const TRunOptions& options) {
    TSimulatedWaveSystem sim;
    sim.SetDeviceNames(TSimDirection::In, {"Simulated line in"});
    sim.SetDeviceNames(TSimDirection::Out, {"Simulated line out"});
    sim.SetRateOffsetPpm(TSimDirection::In, 0, options.InPpm);
    sim.SetRateOffsetPpm(TSimDirection::Out, 0, options.OutPpm);
    sim.SetSignal(0, TestTone);

    PublishSettings(options.Settings);
    PublishSignalStages(options.Stages);
    TCarrierTablesInUse carriers(options.PreciseCarriers);
    TRunClock clock{[&sim] { return sim.Now(); }, [&sim](double seconds) { sim.Advance(seconds); }};
    TTerminalHost host(options.Settings, 0, 0, clock);
    // An automatic restart releases the rings with whatever was recorded and not
    // yet encoded: those frames are dropped by the restart, not lost by the engine.
    uint64_t droppedByRestarts = 0;
    TStreamEngine engine(sim, host);
    host.SetEngine(&engine);
    host.OnRingsReleased([&] { droppedByRestarts += FramesWaiting(engine); });

    std::printf("quorvel-run: simulating %.2f h, input %+.1f ppm, output %+.1f ppm, buffer %d\n",
                options.Hours, options.InPpm, options.OutPpm, options.Settings.BufferSize);
    engine.PlayButtonClick();
    host.RunPending();
    if (!engine.Streaming()) {
        std::fprintf(stderr, "quorvel-run: the simulated stream did not start\n");
        return 1;
    }

    const double end = options.Hours * 3600.0;
    double nextReport = 3600.0;
    while (sim.Now() < end && engine.Streaming()) {
        sim.Advance(0.01);
        host.RunPending();
        if (sim.Now() >= nextReport) {
            std::printf("[%.1f h] Rc %d, SCup %u, SCdown %u\n", sim.Now() / 3600.0,
                        engine.Rc.load(), engine.SCup.load(), engine.SCdown.load());
            std::fflush(stdout);
            nextReport += 3600.0;
        }
    }

    // Quiet between two steps of virtual time: nothing runs on another thread.
    const uint64_t recorded = engine.TotalFramesRecorded.load();
    const uint64_t consumed = engine.TotalFramesConsumed.load();
    const uint64_t waiting = FramesWaiting(engine);
    // Frames a restart left behind, and whole buffers dropped with a backlog.
    const uint64_t dropped = droppedByRestarts + engine.TotalFramesDropped.load();
    const int restarts = engine.Rc.load();
    const uint32_t backlogs = engine.BacklogDrops.load();
    // Clocks further apart than the corrections follow end in restarts, or, where
    // the input is the faster, in backlogs dropped: either way out of step.
    const bool outOfStep = restarts > 0 || backlogs > 0;
    std::printf("quorvel-run: %.2f virtual hours\n", sim.Now() / 3600.0);
    for (const auto& line : engine.CounterLines()) std::printf("  %s\n", line.c_str());
    engine.StopForClose();
    host.RunPending();

    const bool everyFrameOnce = recorded == consumed + waiting + dropped;
    std::printf("  automatic restarts: %d\n", restarts);
    std::printf("  backlogs dropped: %u\n", backlogs);
    if (outOfStep) {
        // The simulated devices fail in no other way.
        std::printf("  (the clocks are further apart than the drift compensation follows at "
                    "this buffer size)\n");
    }
    std::printf(
        "  input frames recorded %llu, consumed %llu, waiting %llu, dropped by restarts and "
        "backlogs %llu: %s\n",
        static_cast<unsigned long long>(recorded), static_cast<unsigned long long>(consumed),
        static_cast<unsigned long long>(waiting), static_cast<unsigned long long>(dropped),
        everyFrameOnce ? "every recorded frame consumed once or dropped by a restart"
                       : "FRAMES LOST OR REPEATED");
    std::printf("  contract violations seen by the simulated devices: %u\n",
                sim.ContractViolations());
    return !outOfStep && everyFrameOnce && sim.ContractViolations() == 0 ? 0 : 1;
}

}  // namespace quorvel
