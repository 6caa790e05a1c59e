// The simulated wave system keeps the wave layer's promises: names and ids,
// format queries, one notification per queued buffer in time order on each
// device's own clock, paused output, and the injected faults.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/AudioFormats.h"
#include "engine/SimulatedWaveSystem.h"

namespace quorvel {
namespace {

constexpr TSimDirection kIn = TSimDirection::In;
constexpr TSimDirection kOut = TSimDirection::Out;

// What the notification functions saw.
struct TLog {
    explicit TLog(TSimulatedWaveSystem* sim) : Sim(sim) {}
    TSimulatedWaveSystem* Sim;
    std::vector<std::pair<char, uintptr_t>> Returned;  // device ('i'/'o') and dwUser
    std::vector<double> Times;
    std::vector<uint32_t> Recorded;
    std::vector<uint32_t> OtherMessages;
    std::thread::id Thread;
};

void InProc(IWaveIn*, uint32_t message, void* instance, WAVEHDR* header) {
    auto& log = *static_cast<TLog*>(instance);
    if (message != MM_WIM_DATA) {
        log.OtherMessages.push_back(message);
        return;
    }
    log.Returned.emplace_back('i', header->dwUser);
    log.Times.push_back(log.Sim->Now());
    log.Recorded.push_back(header->dwBytesRecorded);
    log.Thread = std::this_thread::get_id();
}

void OutProc(IWaveOut*, uint32_t message, void* instance, WAVEHDR* header) {
    auto& log = *static_cast<TLog*>(instance);
    if (message != MM_WOM_DONE) {
        log.OtherMessages.push_back(message);
        return;
    }
    log.Returned.emplace_back('o', header->dwUser);
    log.Times.push_back(log.Sim->Now());
    log.Thread = std::this_thread::get_id();
}

// Headers over one block of memory: 8 buffers of `bytes` each.
struct TBuffers {
    explicit TBuffers(uint32_t bytes) : Memory(8 * bytes) {
        for (int i = 0; i < 8; ++i) {
            Headers[i].lpData = Memory.data() + i * bytes;
            Headers[i].dwBufferLength = bytes;
            Headers[i].dwUser = static_cast<uintptr_t>(i);
        }
    }
    std::vector<char> Memory;
    std::array<WAVEHDR, 8> Headers{};
};

TEST(SimulatedWaveSystem, NamesAndIds) {
    TSimulatedWaveSystem sim;
    std::string name;
    EXPECT_EQ(sim.InGetNumDevs(), 1u);
    EXPECT_EQ(sim.InGetDevName(WAVE_MAPPER, name), MMSYSERR_NOERROR);
    EXPECT_EQ(name, "Simulated default");
    sim.SetDeviceNames(kOut, {"Speakers", "Line out"});
    sim.SetDefaultDeviceName(kOut, "Wave mapper");
    EXPECT_EQ(sim.OutGetNumDevs(), 2u);
    EXPECT_EQ(sim.OutGetDevName(1, name), MMSYSERR_NOERROR);
    EXPECT_EQ(name, "Line out");
    EXPECT_EQ(sim.OutGetDevName(-1, name), MMSYSERR_NOERROR);
    EXPECT_EQ(name, "Wave mapper");
    EXPECT_NE(sim.OutGetDevName(2, name), MMSYSERR_NOERROR);
    EXPECT_EQ(name, "");
}

TEST(SimulatedWaveSystem, FormatQueriesOpenNothing) {
    TSimulatedWaveSystem sim;
    EXPECT_EQ(sim.InQueryFormat(0, MakeInputFormat()), MMSYSERR_NOERROR);
    EXPECT_EQ(sim.OutQueryFormat(0, MakeOutputFormat()), MMSYSERR_NOERROR);
    EXPECT_EQ(sim.OutQueryFormat(0, MakeInputFormat()), WAVERR_BADFORMAT);
    EXPECT_EQ(sim.InQueryFormat(5, MakeInputFormat()), MMSYSERR_BADDEVICEID);
    sim.RefuseFormat(kIn, 0, WAVERR_BADFORMAT);
    EXPECT_EQ(sim.InQueryFormat(0, MakeInputFormat()), WAVERR_BADFORMAT);
    EXPECT_FALSE(sim.IsOpen(kIn, 0));
    EXPECT_FALSE(sim.IsOpen(kOut, 0));
}

// Each device runs on its own clock; completions come in time order across both.
TEST(SimulatedWaveSystem, BuffersComeBackInTimeOrderOnEachClock) {
    TSimulatedWaveSystem sim;
    TLog log(&sim);
    sim.SetRateOffsetPpm(kIn, 0, 1000);
    sim.SetRateOffsetPpm(kOut, 0, -1000);
    std::vector<uint64_t> firstFrames;
    sim.SetSignal(0, [&](int16_t* frames, uint32_t count, uint64_t first) {
        firstFrames.push_back(first);
        for (uint32_t i = 0; i < 2 * count; ++i) frames[i] = 7;
    });
    std::unique_ptr<IWaveIn> in;
    std::unique_ptr<IWaveOut> out;
    ASSERT_EQ(sim.InOpen(in, 0, MakeInputFormat(), &InProc, &log), MMSYSERR_NOERROR);
    ASSERT_EQ(sim.OutOpen(out, 0, MakeOutputFormat(), &OutProc, &log), MMSYSERR_NOERROR);
    TBuffers inBuffers(4 * 1920), outBuffers(8 * 1920);  // 10 ms each
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(in->PrepareHeader(&inBuffers.Headers[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(in->AddBuffer(&inBuffers.Headers[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(out->PrepareHeader(&outBuffers.Headers[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(out->Write(&outBuffers.Headers[i]), MMSYSERR_NOERROR);
    }
    sim.Advance(0.005);
    EXPECT_TRUE(log.Returned.empty());
    ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);  // the input records only from here
    sim.Advance(0.1);
    const std::vector<std::pair<char, uintptr_t>> order{{'o', 0}, {'i', 0}, {'o', 1},
                                                        {'i', 1}, {'o', 2}, {'i', 2}};
    EXPECT_EQ(log.Returned, order);
    const double outRate = 192000 * (1 - 1e-3), inRate = 192000 * (1 + 1e-3);
    EXPECT_NEAR(log.Times[4], 3 * 1920 / outRate, 1e-12);
    EXPECT_NEAR(log.Times[5], 0.005 + 3 * 1920 / inRate, 1e-12);
    EXPECT_EQ(log.Recorded, (std::vector<uint32_t>{7680, 7680, 7680}));
    EXPECT_EQ(firstFrames, (std::vector<uint64_t>{0, 1920, 3840}));
    EXPECT_EQ(sim.FramesRecorded(0), 3u * 1920);
    EXPECT_EQ(sim.FramesPlayed(0), 3u * 1920);
    EXPECT_EQ(reinterpret_cast<int16_t*>(inBuffers.Headers[2].lpData)[5], 7);
    EXPECT_TRUE(inBuffers.Headers[0].dwFlags & WHDR_DONE);
    EXPECT_EQ(in->Close(), MMSYSERR_NOERROR);
    EXPECT_EQ(out->Close(), MMSYSERR_NOERROR);
    EXPECT_EQ(log.OtherMessages,
              (std::vector<uint32_t>{MM_WIM_OPEN, MM_WOM_OPEN, MM_WIM_CLOSE, MM_WOM_CLOSE}));
    EXPECT_EQ(sim.ContractViolations(), 0u);
}

TEST(SimulatedWaveSystem, PausedOutputStartsAtRestart) {
    TSimulatedWaveSystem sim;
    TLog log(&sim);
    std::unique_ptr<IWaveOut> out;
    ASSERT_EQ(sim.OutOpen(out, -1, MakeOutputFormat(), &OutProc, &log), MMSYSERR_NOERROR);
    TBuffers buffers(8 * 192);  // 1 ms
    ASSERT_EQ(out->Pause(), MMSYSERR_NOERROR);
    for (int i = 0; i < 2; ++i) {
        out->PrepareHeader(&buffers.Headers[i]);
        out->Write(&buffers.Headers[i]);
    }
    sim.Advance(0.5);
    EXPECT_TRUE(log.Returned.empty());
    EXPECT_EQ(sim.QueuedHeaders(kOut, -1), 2u);
    ASSERT_EQ(out->Restart(), MMSYSERR_NOERROR);
    sim.Advance(0.0021);
    EXPECT_EQ(log.Returned.size(), 2u);
    EXPECT_NEAR(log.Times[1], 0.502, 1e-9);
    out->Close();
}

TEST(SimulatedWaveSystem, InjectedFaults) {
    TSimulatedWaveSystem sim;
    TLog log(&sim);
    std::unique_ptr<IWaveIn> in;
    sim.FailOpen(kIn, 0, MMSYSERR_ALLOCATED);
    EXPECT_EQ(sim.InOpen(in, 0, MakeInputFormat(), &InProc, &log), MMSYSERR_ALLOCATED);
    EXPECT_EQ(in, nullptr);
    ASSERT_EQ(sim.InOpen(in, 0, MakeInputFormat(), &InProc, &log), MMSYSERR_NOERROR);
    EXPECT_EQ(sim.OpenCount(kIn, 0), 1u);
    TBuffers buffers(4 * 192);
    // The 2nd and 3rd prepares fail.
    sim.FailCall(kIn, 0, TSimCall::Prepare, 2, MMSYSERR_NOMEM, 2);
    std::vector<MMRESULT> results;
    for (int i = 0; i < 4; ++i) results.push_back(in->PrepareHeader(&buffers.Headers[i]));
    EXPECT_EQ(results, (std::vector<MMRESULT>{0, MMSYSERR_NOMEM, MMSYSERR_NOMEM, 0}));
    EXPECT_NE(in->AddBuffer(&buffers.Headers[1]), MMSYSERR_NOERROR);  // not prepared
    ASSERT_EQ(in->AddBuffer(&buffers.Headers[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(in->AddBuffer(&buffers.Headers[3]), MMSYSERR_NOERROR);
    in->Start();
    // Stalled: nothing comes back until released.
    sim.SetStalled(kIn, 0, true);
    sim.Advance(0.1);
    EXPECT_TRUE(log.Returned.empty());
    sim.SetStalled(kIn, 0, false);
    sim.Advance(0.0011);
    EXPECT_EQ(log.Returned.size(), 1u);
    // Gone: the rest comes back at once, empty, and every call fails.
    sim.Disappear(kIn, 0);
    sim.Advance(0.0);
    EXPECT_EQ(log.Returned.size(), 2u);
    EXPECT_EQ(log.Recorded.back(), 0u);
    EXPECT_EQ(in->PrepareHeader(&buffers.Headers[0]), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(in->Close(), MMSYSERR_BADDEVICEID);
    EXPECT_FALSE(sim.IsOpen(kIn, 0));
    EXPECT_EQ(sim.CloseCount(kIn, 0), 1u);
    EXPECT_EQ(sim.ContractViolations(), 0u);
}

// A failed start leaves the buffers queued, as the platform's wave interface
// does, or, like a PortAudio stream that cannot start, gives the device up.
TEST(SimulatedWaveSystem, FailedStartKeepsTheBuffersOrGivesTheDeviceUp) {
    for (bool givesUp : {false, true}) {
        SCOPED_TRACE(givesUp ? "gives up" : "keeps the buffers");
        TSimulatedWaveSystem sim;
        TLog log(&sim);
        sim.GiveUpOnFailedStart(kOut, 0, givesUp);
        std::unique_ptr<IWaveOut> out;
        ASSERT_EQ(sim.OutOpen(out, 0, MakeOutputFormat(), &OutProc, &log), MMSYSERR_NOERROR);
        TBuffers buffers(8 * 192);  // 1 ms
        out->Pause();
        for (int i = 0; i < 3; ++i) {
            out->PrepareHeader(&buffers.Headers[i]);
            out->Write(&buffers.Headers[i]);
        }
        sim.FailCall(kOut, 0, TSimCall::Restart, 1, MMSYSERR_ERROR);
        EXPECT_EQ(out->Restart(), MMSYSERR_ERROR);
        sim.Advance(0.01);
        EXPECT_EQ(log.Returned.size(), givesUp ? 3u : 0u);
        EXPECT_EQ(sim.FramesPlayed(0), 0u);
        // Given up, it takes nothing more until it is closed.
        const MMRESULT later = givesUp ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
        EXPECT_EQ(out->Restart(), later);
        EXPECT_EQ(out->PrepareHeader(&buffers.Headers[3]), MMSYSERR_NOERROR);
        EXPECT_EQ(out->Write(&buffers.Headers[3]), later);
        sim.Advance(0.01);
        EXPECT_EQ(log.Returned.size(), 4u - (givesUp ? 1u : 0u));
        EXPECT_EQ(out->Close(), MMSYSERR_NOERROR);
        EXPECT_EQ(sim.ContractViolations(), 0u);
        // A new open starts afresh.
        ASSERT_EQ(sim.OutOpen(out, 0, MakeOutputFormat(), &OutProc, &log), MMSYSERR_NOERROR);
        EXPECT_EQ(out->Restart(), MMSYSERR_NOERROR);
        out->Close();
    }
}

// A handle dropped without Close abandons what it holds: no notification, no misuse.
TEST(SimulatedWaveSystem, ADroppedHandleAbandonsItsBuffers) {
    TSimulatedWaveSystem sim;
    TLog log(&sim);
    std::unique_ptr<IWaveOut> out;
    ASSERT_EQ(sim.OutOpen(out, 0, MakeOutputFormat(), &OutProc, &log), MMSYSERR_NOERROR);
    TBuffers buffers(8 * 192);
    out->Pause();
    for (int i = 0; i < 2; ++i) {
        out->PrepareHeader(&buffers.Headers[i]);
        out->Write(&buffers.Headers[i]);
    }
    out.reset();
    sim.Advance(0.01);
    EXPECT_TRUE(log.Returned.empty());
    EXPECT_FALSE(sim.IsOpen(kOut, 0));
    EXPECT_EQ(sim.QueuedHeaders(kOut, 0), 0u);
    EXPECT_EQ(sim.CloseCount(kOut, 0), 1u);
    EXPECT_EQ(sim.ContractViolations(), 0u);
}

TEST(SimulatedWaveSystem, MisuseIsCounted) {
    TSimulatedWaveSystem sim;
    TLog log(&sim);
    std::unique_ptr<IWaveOut> out;
    ASSERT_EQ(sim.OutOpen(out, 0, MakeOutputFormat(), &OutProc, &log), MMSYSERR_NOERROR);
    TBuffers buffers(8 * 192);
    out->Pause();
    out->PrepareHeader(&buffers.Headers[0]);
    out->Write(&buffers.Headers[0]);
    EXPECT_NE(out->Write(&buffers.Headers[0]), MMSYSERR_NOERROR);            // queued twice
    EXPECT_NE(out->UnprepareHeader(&buffers.Headers[0]), MMSYSERR_NOERROR);  // still queued
    out->Close();                                                            // still queued
    EXPECT_EQ(sim.ContractViolations(), 3u);
}

TEST(SimulatedWaveSystem, RealThreadsNotifyOffTheCallersThreadAndCloseWaits) {
    for (TSimTiming timing : {TSimTiming::ThreadPerDevice, TSimTiming::SharedThread}) {
        TSimulatedWaveSystem sim({timing, 100.0});
        TLog log(&sim);
        std::unique_ptr<IWaveOut> out;
        ASSERT_EQ(sim.OutOpen(out, 0, MakeOutputFormat(), &OutProc, &log), MMSYSERR_NOERROR);
        TBuffers buffers(8 * 1920);  // 10 ms simulated, 0.1 ms real
        for (auto& header : buffers.Headers) {
            out->PrepareHeader(&header);
            out->Write(&header);
        }
        while (sim.QueuedHeaders(kOut, 0) != 0) std::this_thread::yield();
        EXPECT_EQ(out->Close(), MMSYSERR_NOERROR);
        ASSERT_EQ(log.Returned.size(), 8u);  // Close returned after the last notification
        EXPECT_NE(log.Thread, std::this_thread::get_id());
        EXPECT_GE(sim.Now(), 0.08);
    }
}

}  // namespace
}  // namespace quorvel
