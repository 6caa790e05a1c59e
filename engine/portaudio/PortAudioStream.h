#pragma once
// One open PortAudio stream in one direction, driven through queued wave headers.
//
// Three threads meet here:
// - the client (the UI thread, or the notification thread requeueing from a
//   notification) queues headers into `Pending`;
// - PortAudio's real-time callback copies between the stream and the header at
//   the head of `Pending`, and pushes each finished header into `Finished`; it
//   posts `Wake` only when the notification thread waits for a finished header
//   (at most once per header), and does nothing else (no allocation, no lock,
//   no waiting);
// - the stream's own notification thread pops `Finished` and calls the
//   notification function once per header, in order. It wakes once per header:
//   at the callback's post, or, for output, when the header it already holds
//   is due to be played; it watches for a dead stream (below) only when
//   nothing has come for a while. An output header comes
//   back when its last frame is played, not when PortAudio took it: PortAudio
//   takes a whole device buffer (over 0.1 s) at once when a stream starts, and
//   a device that handed back that much at once would look to the engine like
//   one that runs dry; and a starting output stream first plays its own
//   latency's worth of silence, so that it does not take the engine's primed
//   buffers all at once. When the output does run dry, every header it has
//   taken goes back at once, so that the engine sees the starvation. It also
//   watches for a
//   dead stream (stopped by an error, or no callback for over a second while
//   headers are queued): it then stops the stream and returns every header
//   still queued, unfilled, so that a drain always completes.

#include <portaudio.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/WaveDevice.h"
#include "engine/portaudio/PaFormat.h"
#include "engine/portaudio/RealtimeScheduling.h"
#include "engine/portaudio/SpscQueue.h"

namespace quorvel {

// Frames the device layer could not move: counted by the callbacks of every
// stream of one wave system, read by anyone (relaxed).
struct TPaCounters {
    std::atomic<uint64_t> DroppedInputFrames{0};  // arrived with no header queued
    std::atomic<uint64_t> SilentOutputFrames{0};  // played as silence, no header queued
    std::atomic<uint64_t> InputOverflows{0};      // PortAudio's own overflow reports
    std::atomic<uint64_t> OutputUnderflows{0};    // PortAudio's own underflow reports
    std::atomic<uint64_t> DeadStreams{0};         // streams given up as dead
    TRealtimeReport Realtime;                     // whether the threads got real-time priority
};

// Results beyond the shared set, numbered like the platform's.
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// The latency each stream asks for, and the audio per callback, at the default
// buffer (9600 frames, 50 ms) and longer. Output: 0.1 s, so that short stalls
// of the sound server do not starve the device. Input: short, because the
// engine's start has little room: the first recording must be back, encoded
// and queued before the output device holds fewer than two buffers, about three
// buffer times after the start. Recording needs no reserve of its own: the
// engine keeps up to 15 buffers queued at the input. A callback moves half the
// latency: two periods in the device's buffer.
constexpr double kInputLatencySeconds = 0.025;
constexpr double kOutputLatencySeconds = 0.1;
// Shorter buffers get shorter ones: the engine keeps five buffers or more (at
// least 100 ms) at the output, and an output header comes back only once it is
// played, so the device's latency plus one callback must stay well within that
// queue, or the callback finds no header and the output runs dry. The output's
// latency is at most four buffer times (at two, 10-ms buffers now and then
// reached the sound server late, which played a fraction of a millisecond of
// silence that no counter saw), the input's one.
constexpr double kOutputLatencyBuffers = 4.0;
constexpr double kInputLatencyBuffers = 1.0;

// A starting output stream plays silence while PortAudio fills the device's
// buffer: callbacks within this much stream time of the first, at most this much.
constexpr double kLeadInBurstSeconds = 0.005;
constexpr double kLeadInLimitSeconds = 0.5;

// A stream whose callback has not run for this long while headers are queued
// is taken for dead.
constexpr std::chrono::milliseconds kStallLimit{1000};
// ... or has not run at all for this long after it was started.
constexpr std::chrono::milliseconds kFirstCallbackLimit{3000};

// How the notification thread is woken. PerBuffer: once per header, as above,
// with callbacks of kInputCallbackSeconds and kOutputCallbackSeconds. EveryFinish: the callback
// posts at every finished header, the thread also looks every 100 ms and PortAudio chooses the
// callback sizes, the way the layer once worked; kept so that the streaming benchmark can measure
// both side by side in one run.
enum class TPaWakeScheme { PerBuffer, EveryFinish };

// The names the layer gives its threads (at most 15 characters), by which the
// streaming benchmark tells its threads' CPU time apart.
constexpr const char* kInputCallbackThreadName = "qv-pa-in";
constexpr const char* kOutputCallbackThreadName = "qv-pa-out";
constexpr const char* kInputNotifyThreadName = "qv-notify-in";
constexpr const char* kOutputNotifyThreadName = "qv-notify-out";

class TPortAudioStream {
  public:
    enum class TDirection { Input, Output };
    // The latency a stream asks for with buffers of `bufferFrames` (0: the default).
    static double SuggestedLatency(TDirection direction, double sampleRate, uint32_t bufferFrames);
    // The stream parameters for a device and format: what a format query asks
    // and what an open opens.
    static PaStreamParameters Parameters(int paDevice, const TPaStreamFormat& format,
                                         TDirection direction, uint32_t bufferFrames);
    // Frames per callback that a stream of this direction asks PortAudio for.
    static unsigned long FramesPerCallback(TDirection direction, double sampleRate,
                                           TPaWakeScheme wakes, uint32_t bufferFrames);
    // The notification: message and header (null for open and close).
    using TNotify = void (*)(void* owner, uint32_t message, WAVEHDR* header);

    TPortAudioStream(TDirection direction, TPaCounters& counters, TNotify notify, void* owner);
    ~TPortAudioStream();
    TPortAudioStream(const TPortAudioStream&) = delete;
    TPortAudioStream& operator=(const TPortAudioStream&) = delete;

    // Before Open: whether the notification thread asks for real-time
    // priority (it does unless told; off only to measure what it brings).
    void SetRealtime(bool on) { Realtime = on; }
    // Opens the stream (not started) and the notification thread, which sends
    // the open message first.
    MMRESULT Open(int paDevice, const TPaStreamFormat& format,
                  TPaWakeScheme wakes = TPaWakeScheme::PerBuffer, uint32_t bufferFrames = 0);

    MMRESULT Prepare(WAVEHDR* header);
    MMRESULT Unprepare(WAVEHDR* header);
    MMRESULT Queue(WAVEHDR* header);
    // Input Start, output Restart: runs the stream.
    MMRESULT Run();
    // Output Pause: the stream plays silence and keeps its queue until Run.
    MMRESULT Pause();
    // Only once every header is back (otherwise WAVERR_STILLPLAYING). Stops the
    // stream, sends the close message and returns after the last notification.
    MMRESULT Close();
    // The stream's clock now (PortAudio's stream time, the one its buffers'
    // moments lie on); 0 when it is not open. On the thread that opens and closes.
    double StreamTime() const;
    // Output: frames played as silence for want of a header since the open
    // (IWaveOut::FramesPlayedDry). Any thread.
    uint64_t FramesPlayedDry() const { return PlayedDry.load(std::memory_order_relaxed); }

  private:
    static int Callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                        void* self);
    void Record(const char* input, unsigned long frames, double adcTime);
    void Play(char* output, unsigned long frames, double now, double dacTime);
    // Delivers the finished headers that are due; the seconds until the next is.
    double DeliverDue();
    void Finish(WAVEHDR* header, double due);
    void SignalFinished();
    void SetUpCallbackThread();

    void NotificationLoop();
    // Sleeps until the callback posts or `seconds` pass.
    void WaitForWake(double seconds);
    // Sleeps until a header finishes, the callback signals a dry spell, or
    // `seconds` pass; returns at once when one is there already.
    void WaitForFinished(double seconds);
    void Deliver(WAVEHDR* header);
    void WatchForDeath(std::chrono::steady_clock::time_point& lastProgress, uint64_t& lastCount);
    void GiveUp();
    bool StartLocked();
    void StopStream();

    const TDirection Direction;
    TPaCounters& Counters;
    const TNotify Notify;
    void* const Owner;
    const uint32_t DoneMessage;

    PaStream* Stream = nullptr;
    uint32_t BytesPerFrame = 0;
    double SampleRate = 0;

    struct TFinished {
        WAVEHDR* Header;
        double Due;  // stream time at which it is played; 0: at once
    };

    // Twice the engine's ring, so a full ring always fits.
    static constexpr size_t kQueueSize = 32;
    TSpscQueue<WAVEHDR*, kQueueSize> Pending;    // client -> callback
    TSpscQueue<TFinished, kQueueSize> Finished;  // callback -> notification thread
    WAVEHDR* Current = nullptr;                  // the callback's header in work
    uint32_t CurrentOffset = 0;                  // bytes of it done
    uint32_t LeadInLeft = 0;                     // the callback's: most silence still to play first
    double LeadInStart = -1;                     // stream time of the first callback
    bool CallbackThreadSetUp = false;            // the callback's, cleared at each start
    TPaWakeScheme Wakes = TPaWakeScheme::PerBuffer;  // set before the threads start
    bool Realtime = true;                            // SetRealtime, before the threads start

    std::atomic<int> Outstanding{0};  // queued and not yet notified
    std::atomic<uint64_t> CallbackCount{0};
    std::atomic<bool> RanDry{false};  // output played silence since the last look
    std::atomic<uint64_t> PlayedDry{0};  // frames of it since the open
    // Between the callback and the notification thread, so that the callback
    // posts only to a thread that sleeps: fsFinished when a header finished
    // since the thread's last look, fsSleeping while it waits for one.
    enum TFinishSignal : int { fsNothingNew, fsFinished, fsSleeping };
    std::atomic<int> FinishSignal{fsNothingNew};
    std::atomic<bool> Paused{false};
    std::atomic<bool> Running{false};  // started and not stopped
    std::atomic<bool> Dead{false};
    std::atomic<bool> Quit{false};
    std::atomic<bool> Abandoned{false};  // destroyed without Close: notify no more
    std::mutex StreamCalls;              // PortAudio's stream calls outside the callback

    sem_t Wake;
    std::thread Notifier;
};

}  // namespace quorvel
