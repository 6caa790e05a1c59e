// The PortAudio wave layer against the private sound server: lists, format
// queries, and the life of queued headers on real streams.

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <thread>

#include "engine/portaudio/PortAudioWaveSystem.h"
#include "tests/audio/NotificationLog.h"
#include "tests/audio/SoundServer.h"
#include "tests/audio/WaveFormats.h"

namespace quorvel::test {
namespace {

constexpr uint32_t kFrames = 1920;  // 10 ms per header

class PortAudioDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QUORVEL_REQUIRE_SOUND_SERVER();
        Waves = std::make_unique<TPortAudioWaveSystem>();
        ASSERT_EQ(Waves->InitResult(), MMSYSERR_NOERROR) << Waves->InitError();
        RecordA = DeviceId(Waves->InputList(), "quorvel_a_in");
        PlayA = DeviceId(Waves->OutputList(), "quorvel_a_out");
        ASSERT_GE(RecordA, 0) << "no input device quorvel_a_in";
        ASSERT_GE(PlayA, 0) << "no output device quorvel_a_out";
    }

    // Headers over one block, dwUser = 100 + i so that a changed value shows.
    void MakeHeaders(size_t count, uint32_t bytesPerFrame) {
        Memory.assign(count * kFrames * bytesPerFrame, 0);
        Headers.assign(count, WAVEHDR{});
        for (size_t i = 0; i < count; ++i) {
            Headers[i].lpData = Memory.data() + i * kFrames * bytesPerFrame;
            Headers[i].dwBufferLength = kFrames * bytesPerFrame;
            Headers[i].dwUser = 100 + i;
        }
    }
    // Opens device A's output and queues every header.
    void StartPlaying(std::unique_ptr<IWaveOut>& out) {
        ASSERT_EQ(Waves->OutOpen(out, PlayA, PlayFormat(), &TNotificationLog::OutProc, &Log), 0u);
        std::lock_guard lock(Log.Lock);
        for (auto& h : Headers) {
            ASSERT_EQ(out->PrepareHeader(&h), 0u);
            ASSERT_EQ(out->Write(&h), 0u);
            ++Log.Queued;
        }
    }
    std::vector<uintptr_t> UsersInQueueOrder(size_t returns) const {
        std::vector<uintptr_t> users;
        for (size_t i = 0; i < returns; ++i) users.push_back(100 + i % Headers.size());
        return users;
    }

    std::unique_ptr<TPortAudioWaveSystem> Waves;
    int RecordA = -2, PlayA = -2;
    std::vector<char> Memory;
    std::vector<WAVEHDR> Headers;
    TNotificationLog Log;
};

TEST_F(PortAudioDeviceTest, ListsStartWithTheDefaultAndNameEveryDeviceOnceAndAlike) {
    const auto inputs = Waves->InputList();
    const auto outputs = Waves->OutputList();
    EXPECT_EQ(inputs.front(), "Wave mapper");
    EXPECT_EQ(outputs.front(), "Wave mapper");
    EXPECT_EQ(inputs.size(), Waves->InGetNumDevs() + 1);
    EXPECT_EQ(outputs.size(), Waves->OutGetNumDevs() + 1);
    EXPECT_EQ(std::set(inputs.begin(), inputs.end()).size(), inputs.size());
    EXPECT_EQ(std::set(outputs.begin(), outputs.end()).size(), outputs.size());
    EXPECT_GE(DeviceId(inputs, "quorvel_b_in"), 0);
    EXPECT_GE(DeviceId(outputs, "quorvel_b_out"), 0);

    std::string name = "stale";
    EXPECT_EQ(Waves->InGetDevName(static_cast<int>(Waves->InGetNumDevs()), name),
              MMSYSERR_BADDEVICEID);
    EXPECT_EQ(name, "");
    EXPECT_EQ(Waves->OutGetDevName(-1, name), MMSYSERR_NOERROR);
    EXPECT_EQ(name, "Wave mapper");

    // A second run of the program sees the same names in the same places.
    Waves.reset();
    TPortAudioWaveSystem again;
    EXPECT_EQ(again.InputList(), inputs);
    EXPECT_EQ(again.OutputList(), outputs);
}

struct TQueryCase {
    const char* What;
    bool Input;
    int Id;  // -1 default; -3 the test's own device; 1000 a device that does not exist
    TWaveFormat Format;
    MMRESULT Expected;
};

TEST_F(PortAudioDeviceTest, FormatQueryAnswersLikeTheDevice) {
    TWaveFormat eightBit = RecordFormat();
    eightBit.wBitsPerSample = 8;
    eightBit.nBlockAlign = 2;
    TWaveFormat badAlign = PlayFormat();
    badAlign.nBlockAlign = 4;
    TWaveFormat shortExtension = PlayFormat();
    shortExtension.cbSize = 0;
    const TQueryCase cases[] = {
        {"record format", true, -3, RecordFormat(), MMSYSERR_NOERROR},
        {"play format", false, -3, PlayFormat(), MMSYSERR_NOERROR},
        {"record format, default device", true, -1, RecordFormat(), MMSYSERR_NOERROR},
        {"play format, default device", false, -1, PlayFormat(), MMSYSERR_NOERROR},
        {"no such input", true, 1000, RecordFormat(), MMSYSERR_BADDEVICEID},
        {"no such output", false, 1000, PlayFormat(), MMSYSERR_BADDEVICEID},
        {"negative id", false, -7, PlayFormat(), MMSYSERR_BADDEVICEID},
        {"8-bit samples", true, -3, eightBit, WAVERR_BADFORMAT},
        {"block align not channels x bytes", false, -3, badAlign, WAVERR_BADFORMAT},
        {"extensible tag without extension", false, -3, shortExtension, WAVERR_BADFORMAT},
        {"three channels", false, -3, PlayFormat(192000, 3), WAVERR_BADFORMAT},
        {"rate the server cannot run", false, -3, PlayFormat(4000000), WAVERR_BADFORMAT},
    };
    for (const auto& c : cases) {
        const int id = c.Id == -3 ? (c.Input ? RecordA : PlayA) : c.Id;
        const MMRESULT got =
            c.Input ? Waves->InQueryFormat(id, c.Format) : Waves->OutQueryFormat(id, c.Format);
        EXPECT_EQ(got, c.Expected) << c.What;
    }
}

TEST_F(PortAudioDeviceTest, OpenRefusesWhatTheQueryRefuses) {
    std::unique_ptr<IWaveOut> out;
    EXPECT_EQ(Waves->OutOpen(out, 1000, PlayFormat(), &TNotificationLog::OutProc, &Log),
              MMSYSERR_BADDEVICEID);
    EXPECT_EQ(Waves->OutOpen(out, PlayA, PlayFormat(192000, 3), &TNotificationLog::OutProc, &Log),
              WAVERR_BADFORMAT);
    EXPECT_EQ(out, nullptr);
    std::unique_ptr<IWaveIn> in;
    EXPECT_NE(Waves->InOpen(in, RecordA, RecordFormat(4000000), &TNotificationLog::InProc, &Log),
              MMSYSERR_NOERROR);
    EXPECT_EQ(in, nullptr);
    EXPECT_TRUE(Log.Messages.empty());
}

TEST_F(PortAudioDeviceTest, RecordingReturnsEveryHeaderOnceInOrderFilledOnItsOwnThread) {
    MakeHeaders(16, 4);
    std::unique_ptr<IWaveIn> in;
    ASSERT_EQ(Waves->InOpen(in, RecordA, RecordFormat(), &TNotificationLog::InProc, &Log), 0u);
    for (auto& h : Headers) {
        ASSERT_EQ(in->PrepareHeader(&h), 0u);
        ASSERT_EQ(in->AddBuffer(&h), 0u);
    }
    ASSERT_EQ(in->Start(), 0u);
    ASSERT_TRUE(Log.WaitForReturns(16));
    EXPECT_EQ(in->Close(), 0u);

    EXPECT_EQ(Log.Returned, UsersInQueueOrder(16));
    EXPECT_EQ(Log.BytesRecorded, std::vector<uint32_t>(16, kFrames * 4));
    for (const auto& thread : Log.Threads) EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(std::set(Log.Threads.begin(), Log.Threads.end()).size(), 1u);
    for (const auto& h : Headers) EXPECT_EQ(h.dwFlags & WHDR_INQUEUE, 0u);
    // The open message comes first and the close message last, before Close returns.
    ASSERT_GE(Log.Messages.size(), 2u);
    EXPECT_EQ(Log.Messages.front(), MM_WIM_OPEN);
    EXPECT_EQ(Log.Messages.back(), MM_WIM_CLOSE);
}

TEST_F(PortAudioDeviceTest, NotificationsMayRequeueAndTheStreamRunsUntilTheLastReturns) {
    MakeHeaders(4, 8);
    Log.QueueLimit = 60;  // 0.6 s of playing
    std::unique_ptr<IWaveOut> out;
    ASSERT_NO_FATAL_FAILURE(StartPlaying(out));
    ASSERT_TRUE(Log.WaitForReturns(60));
    EXPECT_EQ(out->Close(), 0u);
    EXPECT_EQ(Log.Returned, UsersInQueueOrder(60));
    EXPECT_EQ(Log.RequeueResults, std::vector<MMRESULT>(56, MMSYSERR_NOERROR));
    EXPECT_EQ(Waves->Counters().SilentOutputFrames.load() > 0, true)
        << "the stream plays silence once the last header is back";
}

// The scheduling policy of every thread of this process by name.
std::multimap<std::string, int> ThreadPolicies() {
    std::multimap<std::string, int> policies;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        policies.emplace(name, sched_getscheduler(std::stoi(task.path().filename())));
    }
    return policies;
}

// Every thread that moves a playing stream's audio, ours and the sound
// library's, runs at real-time priority; where the process may not have it,
// they all run on at normal priority and the refusal is there to be told.
TEST_F(PortAudioDeviceTest, TheThreadsThatMoveTheAudioRunAtRealtimePriorityWherePermitted) {
    MakeHeaders(4, 8);
    Log.QueueLimit = 40;
    std::unique_ptr<IWaveOut> out;
    ASSERT_NO_FATAL_FAILURE(StartPlaying(out));
    ASSERT_TRUE(Log.WaitForReturns(10));  // playing: every thread has run
    const auto policies = ThreadPolicies();
    ASSERT_TRUE(Log.WaitForReturns(40));
    EXPECT_EQ(out->Close(), 0u);

    const bool refused = Waves->Counters().Realtime.Refused.load();
    const int expected = refused ? SCHED_OTHER : SCHED_FIFO;
    for (const char* name : {kOutputNotifyThreadName, kOutputCallbackThreadName, "threaded-ml"}) {
        const auto [first, last] = policies.equal_range(name);
        EXPECT_NE(first, last) << "no thread named " << name;
        for (auto it = first; it != last; ++it)
            EXPECT_EQ(it->second, expected) << name << (refused ? " (refused)" : "");
    }
}

TEST_F(PortAudioDeviceTest, PausedOutputKeepsItsHeadersUntilRestart) {
    MakeHeaders(4, 8);
    std::unique_ptr<IWaveOut> out;
    ASSERT_EQ(Waves->OutOpen(out, PlayA, PlayFormat(), &TNotificationLog::OutProc, &Log), 0u);
    ASSERT_EQ(out->Pause(), 0u);
    for (auto& h : Headers) {
        ASSERT_EQ(out->PrepareHeader(&h), 0u);
        ASSERT_EQ(out->Write(&h), 0u);
    }
    // Far longer than the four headers would take to play.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Log.ReturnCount(), 0u);
    EXPECT_EQ(out->Close(), WAVERR_STILLPLAYING) << "closing with headers queued";
    ASSERT_EQ(out->Restart(), 0u);
    ASSERT_TRUE(Log.WaitForReturns(4));
    EXPECT_EQ(out->Close(), 0u);
    EXPECT_EQ(Log.Returned, UsersInQueueOrder(4));
}

TEST_F(PortAudioDeviceTest, HeadersFollowTheQueueDiscipline) {
    MakeHeaders(2, 4);
    std::unique_ptr<IWaveIn> in;
    ASSERT_EQ(Waves->InOpen(in, RecordA, RecordFormat(), &TNotificationLog::InProc, &Log), 0u);
    EXPECT_EQ(in->AddBuffer(&Headers[0]), WAVERR_UNPREPARED);
    ASSERT_EQ(in->PrepareHeader(&Headers[0]), 0u);
    ASSERT_EQ(in->AddBuffer(&Headers[0]), 0u);
    EXPECT_EQ(in->AddBuffer(&Headers[0]), WAVERR_STILLPLAYING) << "queued twice";
    EXPECT_EQ(in->UnprepareHeader(&Headers[0]), WAVERR_STILLPLAYING);
    ASSERT_EQ(in->Start(), 0u);
    ASSERT_TRUE(Log.WaitForReturns(1));
    EXPECT_NE(Headers[0].dwFlags & WHDR_DONE, 0u);
    EXPECT_EQ(in->UnprepareHeader(&Headers[0]), 0u);
    EXPECT_EQ(in->Close(), 0u);
}

TEST_F(PortAudioDeviceTest, ADeviceRunsAgainAfterClose) {
    MakeHeaders(3, 4);
    for (int run = 0; run < 3; ++run) {
        TNotificationLog log;
        std::unique_ptr<IWaveIn> in;
        ASSERT_EQ(Waves->InOpen(in, RecordA, RecordFormat(), &TNotificationLog::InProc, &log), 0u)
            << "run " << run;
        for (auto& h : Headers) {
            in->PrepareHeader(&h);
            ASSERT_EQ(in->AddBuffer(&h), 0u);
        }
        ASSERT_EQ(in->Start(), 0u);
        ASSERT_TRUE(log.WaitForReturns(3)) << "run " << run;
        EXPECT_EQ(in->Close(), 0u);
        EXPECT_EQ(log.Returned, UsersInQueueOrder(3));
    }
}

// What is played into a virtual device comes back from its monitor: the two
// directions really move samples, at the rate asked for.
TEST_F(PortAudioDeviceTest, AToneThroughTheLoopbackKeepsItsPitchAndLevel) {
    constexpr int kSeconds = 1;
    constexpr uint32_t kTotal = 192000 * kSeconds;
    std::vector<float> tone(2 * kTotal);
    for (uint32_t n = 0; n < kTotal; ++n) {
        const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * n / 192000.0));
        tone[2 * n] = v;
        tone[2 * n + 1] = -v;
    }
    WAVEHDR played{};
    played.lpData = reinterpret_cast<char*>(tone.data());
    played.dwBufferLength = kTotal * 8;
    std::vector<int16_t> recorded(2 * kTotal);
    WAVEHDR heard{};
    heard.lpData = reinterpret_cast<char*>(recorded.data());
    heard.dwBufferLength = kTotal * 4;

    TNotificationLog inLog, outLog;
    std::unique_ptr<IWaveIn> in;
    std::unique_ptr<IWaveOut> out;
    ASSERT_EQ(Waves->InOpen(in, RecordA, RecordFormat(), &TNotificationLog::InProc, &inLog), 0u);
    ASSERT_EQ(Waves->OutOpen(out, PlayA, PlayFormat(), &TNotificationLog::OutProc, &outLog), 0u);
    in->PrepareHeader(&heard);
    out->PrepareHeader(&played);
    ASSERT_EQ(in->AddBuffer(&heard), 0u);
    ASSERT_EQ(out->Write(&played), 0u);
    ASSERT_EQ(in->Start(), 0u);
    ASSERT_TRUE(outLog.WaitForReturns(1));
    ASSERT_TRUE(inLog.WaitForReturns(1));
    EXPECT_EQ(out->Close(), 0u);
    EXPECT_EQ(in->Close(), 0u);

    // The middle of the recording holds the tone: count zero crossings and peaks.
    int crossings = 0;
    int16_t peak = 0;
    bool rightInverted = true;
    const uint32_t from = kTotal / 4, to = kTotal / 2;  // 48000 frames = 250 ms
    for (uint32_t n = from; n < to; ++n) {
        const int16_t left = recorded[2 * n], right = recorded[2 * n + 1];
        if ((recorded[2 * (n - 1)] < 0) != (left < 0))
            ++crossings;
        peak = std::max<int16_t>(peak, left);
        if (std::abs(left + right) > 2)
            rightInverted = false;
    }
    EXPECT_NEAR(crossings, 500, 2) << "1000 Hz: 2 crossings per period over 250 ms";
    EXPECT_NEAR(peak, 16384, 200);
    EXPECT_TRUE(rightInverted);
}

// A device that stalls during a stream and then disappears: every header comes
// back, and the device refuses further work instead of hanging.
TEST_F(PortAudioDeviceTest, ADeviceThatStallsReturnsEverythingAndFailsLater) {
    Waves.reset();
    TExtraSink sink;
    ASSERT_TRUE(sink.Loaded());
    Waves = std::make_unique<TPortAudioWaveSystem>();
    const int recordU = DeviceId(Waves->InputList(), "quorvel_u_in");
    ASSERT_GE(recordU, 0);

    MakeHeaders(8, 4);
    Log.QueueLimit = 1000000;  // keeps recording until the device goes
    std::unique_ptr<IWaveIn> in;
    ASSERT_EQ(Waves->InOpen(in, recordU, RecordFormat(), &TNotificationLog::InProc, &Log), 0u);
    {
        std::lock_guard lock(Log.Lock);
        for (auto& h : Headers) {
            in->PrepareHeader(&h);
            ASSERT_EQ(in->AddBuffer(&h), 0u);
            ++Log.Queued;
        }
    }
    ASSERT_EQ(in->Start(), 0u);
    ASSERT_TRUE(Log.WaitForReturns(20));
    sink.Freeze();

    // Bounded: the layer gives a stalled stream up after a second.
    bool drained = false;
    for (int i = 0; i < 100 && !drained; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(Log.Lock);
        drained = static_cast<int>(Log.Returned.size()) == Log.Queued;
    }
    ASSERT_TRUE(drained) << "headers still out after the device stalled";
    sink.Unload();
    {
        std::lock_guard lock(Log.Lock);
        EXPECT_NE(Log.RequeueResults.back(), MMSYSERR_NOERROR) << "requeue on a dead device";
        for (size_t i = 0; i < Log.Returned.size(); ++i)
            ASSERT_EQ(Log.Returned[i], 100 + i % 8) << "return " << i;
    }
    EXPECT_NE(in->Start(), MMSYSERR_NOERROR);
    EXPECT_EQ(in->Close(), 0u);
    EXPECT_GE(Waves->Counters().DeadStreams.load(), 1u);
}

}  // namespace
}  // namespace quorvel::test
