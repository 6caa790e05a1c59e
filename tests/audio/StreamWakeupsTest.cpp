// What streaming costs in wake-ups, on real streams of the private sound
// server: the notification thread wakes once per buffer handed back (not once
// when PortAudio finishes an output buffer and again when it is played, nor
// every 100 ms to look around), and the PortAudio callback threads a few times
// per buffer of the window's default size. Left to itself PortAudio calls an
// input every 5 ms and an output every 20 ms: about 14 and 4 wake-ups of
// their threads per 50 ms buffer.

#include <gtest/gtest.h>

#include "engine/portaudio/PortAudioWaveSystem.h"
#include "tests/audio/NotificationLog.h"
#include "tests/audio/SoundServer.h"
#include "tests/audio/ThreadSleeps.h"
#include "tests/audio/WaveFormats.h"

namespace quorvel::test {
namespace {

constexpr uint32_t kDefaultBufferFrames = 9600;  // 50 ms: the window's default buffer
constexpr int kHeaders = 8;
constexpr size_t kSettled = 10;   // returns before counting starts
constexpr size_t kCounted = 40;   // returns counted: two seconds
constexpr int kQueueLimit = 100;  // every header the stream needs while counting

struct TWakeCase {
    const char* What;
    bool Input;
    const char* NotifyThread;
    const char* CallbackThread;
    double MostNotifyWakesPerBuffer;
    double MostCallbackWakesPerBuffer;
};

void PrintTo(const TWakeCase& c, std::ostream* os) {
    *os << c.What;
}

class StreamWakeupsTest : public ::testing::TestWithParam<TWakeCase> {
  protected:
    void SetUp() override {
        QUORVEL_REQUIRE_SOUND_SERVER();
        ASSERT_EQ(Waves.InitResult(), MMSYSERR_NOERROR) << Waves.InitError();
    }

    void MakeHeaders(uint32_t bytesPerFrame) {
        Memory.assign(size_t{kHeaders} * kDefaultBufferFrames * bytesPerFrame, 0);
        Headers.assign(kHeaders, WAVEHDR{});
        for (int i = 0; i < kHeaders; ++i) {
            Headers[i].lpData = Memory.data() + size_t(i) * kDefaultBufferFrames * bytesPerFrame;
            Headers[i].dwBufferLength = kDefaultBufferFrames * bytesPerFrame;
            Headers[i].dwUser = i;
        }
    }

    TPortAudioWaveSystem Waves;
    std::vector<char> Memory;
    std::vector<WAVEHDR> Headers;
    TNotificationLog Log;
};

TEST_P(StreamWakeupsTest, ThreadsWakeAFewTimesPerBufferNotPerMillisecond) {
    const TWakeCase& c = GetParam();
    std::unique_ptr<IWaveIn> in;
    std::unique_ptr<IWaveOut> out;
    Log.QueueLimit = kQueueLimit;
    if (c.Input) {
        MakeHeaders(4);
        const int id = DeviceId(Waves.InputList(), "quorvel_a_in");
        ASSERT_GE(id, 0);
        ASSERT_EQ(Waves.InOpen(in, id, RecordFormat(), &TNotificationLog::InProc, &Log), 0u);
    } else {
        MakeHeaders(8);
        const int id = DeviceId(Waves.OutputList(), "quorvel_a_out");
        ASSERT_GE(id, 0);
        ASSERT_EQ(Waves.OutOpen(out, id, PlayFormat(), &TNotificationLog::OutProc, &Log), 0u);
        ASSERT_EQ(out->Pause(), 0u);
    }
    {
        std::lock_guard lock(Log.Lock);
        for (auto& h : Headers) {
            ASSERT_EQ(in ? in->PrepareHeader(&h) : out->PrepareHeader(&h), 0u);
            ASSERT_EQ(in ? in->AddBuffer(&h) : out->Write(&h), 0u);
            ++Log.Queued;
        }
    }
    ASSERT_EQ(in ? in->Start() : out->Restart(), 0u);

    ASSERT_TRUE(Log.WaitForReturns(kSettled));
    const size_t firstCounted = Log.ReturnCount();
    const TThreadSleeps notifyBefore = SleepsOfThreadsNamed(c.NotifyThread);
    const TThreadSleeps callbackBefore = SleepsOfThreadsNamed(c.CallbackThread);
    ASSERT_TRUE(Log.WaitForReturns(kSettled + kCounted));
    const TThreadSleeps notifyAfter = SleepsOfThreadsNamed(c.NotifyThread);
    const TThreadSleeps callbackAfter = SleepsOfThreadsNamed(c.CallbackThread);
    const double buffers = static_cast<double>(Log.ReturnCount() - firstCounted);

    ASSERT_TRUE(Log.WaitForReturns(kQueueLimit)) << "the stream drains";
    EXPECT_EQ(in ? in->Close() : out->Close(), 0u);

    ASSERT_EQ(notifyAfter.Threads, 1) << c.What << ": one notification thread, named";
    ASSERT_EQ(callbackAfter.Threads, 1) << c.What << ": one callback thread, named";
    const double notifyWakes = double(notifyAfter.Sleeps - notifyBefore.Sleeps) / buffers;
    const double callbackWakes = double(callbackAfter.Sleeps - callbackBefore.Sleeps) / buffers;
    EXPECT_LE(notifyWakes, c.MostNotifyWakesPerBuffer) << c.What;
    EXPECT_LE(callbackWakes, c.MostCallbackWakesPerBuffer) << c.What;
    RecordProperty("notify_wakes_per_buffer", std::to_string(notifyWakes));
    RecordProperty("callback_wakes_per_buffer", std::to_string(callbackWakes));
    std::printf("%s: %.2f notification and %.2f callback wake-ups per buffer\n", c.What,
                notifyWakes, callbackWakes);
}

INSTANTIATE_TEST_SUITE_P(Directions, StreamWakeupsTest,
                         ::testing::Values(TWakeCase{"recording", true, kInputNotifyThreadName,
                                                     kInputCallbackThreadName, 1.3, 10.0},
                                           TWakeCase{"playing", false, kOutputNotifyThreadName,
                                                     kOutputCallbackThreadName, 1.3, 3.0}),
                         [](const auto& info) {
                             return info.param.Input ? "Recording" : "Playing";
                         });

}  // namespace
}  // namespace quorvel::test
