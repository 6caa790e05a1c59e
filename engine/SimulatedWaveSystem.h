#pragma once
// A wave system without sound hardware, for tests and for running the program
// on a machine without a sound card.
//
// Every device has its own sample clock (192 kHz off by a chosen number of ppm)
// and hands each queued buffer back once its frames have been played or
// recorded, at once or in a host's irregular rhythm (SetRhythm), stamped with
// the moment it ended. Time is either virtual, moved on by Advance() on the caller's
// thread, or real time scaled by a factor, with notification threads of the
// system's own. Input buffers are filled by a per-device signal generator
// (silence unless one is set); played output can be watched through a sink.
//
// Faults can be injected per device: a refused format, a failed open, the n-th
// call of a kind failing with a chosen result, a stall (buffers stop coming
// back until released) and a disappearance (every call fails and the queued
// buffers come back at once, empty). A failed start either leaves the buffers
// queued, as the platform's wave interface does, or gives the device up as the
// PortAudio layer does.
//
// A handle destroyed without Close abandons what it still holds: the buffers
// are dropped unreturned, and that is no misuse.
//
// Typical use in virtual time:
//     TSimulatedWaveSystem sim;
//     sim.SetDeviceNames(TSimDirection::In, {"Line in"});
//     ... open through the IWaveSystem interface ...
//     sim.Advance(0.5);  // every completion due within 0.5 s, in time order
//
// and with real threads (time ten times faster than real time):
//     TSimulatedWaveSystem sim({TSimTiming::ThreadPerDevice, 10.0});

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/WaveDevice.h"

namespace quorvel {

enum class TSimDirection : uint8_t { In = 0, Out = 1 };

// The device calls a fault can be injected into. Queue is AddBuffer for an
// input device and Write for an output device.
enum class TSimCall : uint8_t { Prepare = 0, Queue, Unprepare, Start, Pause, Restart, Count };

enum class TSimTiming : uint8_t {
    Virtual,          // time moves only in Advance(); notifications on the caller's thread
    ThreadPerDevice,  // scaled real time; one notification thread per open device
    SharedThread,     // scaled real time; one notification thread for every device
};

struct TSimOptions {
    TSimTiming Timing = TSimTiming::Virtual;
    double TimeScale = 1.0;  // threaded timings: simulated seconds per real second
};

// Fills frameCount interleaved stereo 16-bit frames; firstFrame counts the
// frames this device has recorded since the system was made.
using TSimSignal = std::function<void(int16_t* frames, uint32_t frameCount, uint64_t firstFrame)>;
// Sees every output buffer the moment it has been played: stereo float frames.
// An output's frames as they are played; `endSeconds`: the simulated moment the
// last of them ended.
using TSimSink = std::function<void(const float* frames, uint32_t frameCount, double endSeconds)>;

constexpr int kSimSampleRate = 192000;

class TSimulatedWaveSystem final : public IWaveSystem {
  public:
    explicit TSimulatedWaveSystem(TSimOptions options = {});
    ~TSimulatedWaveSystem() override;
    TSimulatedWaveSystem(const TSimulatedWaveSystem&) = delete;
    TSimulatedWaveSystem& operator=(const TSimulatedWaveSystem&) = delete;

    // --- set-up (any time; settings of an open device act from its next buffer)
    // Names of devices 0 .. n-1 (one device per direction unless set).
    void SetDeviceNames(TSimDirection direction, const std::vector<std::string>& names);
    // Name of the default device, id -1 (WAVE_MAPPER): "Simulated default" unless set.
    void SetDefaultDeviceName(TSimDirection direction, const std::string& name);
    void SetRateOffsetPpm(TSimDirection direction, int id, double ppm);
    // How the device hands buffers back, as a real host does: in bursts (every
    // buffer that ended within one burst period comes back at its end) and late
    // (up to lateSeconds more, a fixed pseudo-random amount per buffer). Each
    // buffer still carries the moment it really ended (WAVEHDR::dwTime). 0, 0:
    // each buffer back the moment it ends (the default).
    void SetRhythm(TSimDirection direction, int id, double burstSeconds, double lateSeconds);
    // Stamps (WAVEHDR::dwTime) that wander, as a sound server's do: later than
    // the true end by a saw-tooth rising from 0 to `seconds` every 0.3 s.
    void SetStampWander(TSimDirection direction, int id, double seconds);
    // Stamps of a sound server's own estimate: as steady as a card's, but
    // running `ppm` off the device's clock; its handles say that their stamps
    // do not follow the clock (IWaveIn::StampsFollowClock).
    void SetServerStamps(TSimDirection direction, int id, double ppm);
    void SetSignal(int inputId, TSimSignal signal);
    void SetSink(int outputId, TSimSink sink);

    // --- faults
    // Format queries and opens of the device answer `result` (0 takes the format again).
    void RefuseFormat(TSimDirection direction, int id, MMRESULT result);
    // The next open of the device fails with `result`.
    void FailOpen(TSimDirection direction, int id, MMRESULT result);
    // The nth call of this kind from now on (1 = the next) fails with `result`,
    // and so do the `times` - 1 calls of this kind after it.
    void FailCall(TSimDirection direction, int id, TSimCall call, uint32_t nth, MMRESULT result,
                  uint32_t times = 1);
    // A stalled device keeps its buffers until it is released again.
    void SetStalled(TSimDirection direction, int id, bool stalled);
    // The output plays `seconds` of silence before the buffer it plays now
    // goes on, as a host's output does when its buffer came too late: every
    // buffer plays that much later, and the handle counts the frames
    // (IWaveOut::FramesPlayedDry).
    void PlayDry(int outputId, double seconds);
    // From now on every call fails with MMSYSERR_BADDEVICEID; buffers still queued
    // come back at once, input ones with nothing recorded.
    void Disappear(TSimDirection direction, int id);
    // On: a Start or Restart that fails gives the open device up, like a PortAudio
    // stream that cannot start: every buffer it holds comes back at once (input
    // ones with nothing recorded), and until it is closed every later queue,
    // start, restart or pause fails with MMSYSERR_ERROR. Off (the default): the
    // buffers stay queued and the device stays as it was.
    void GiveUpOnFailedStart(TSimDirection direction, int id, bool on);
    // What SchedulingNote() says from now on: as a layer whose threads were
    // refused real-time priority.
    void SetSchedulingNote(const std::string& note);
    std::string SchedulingNote() const override;

    // --- time
    // Virtual timing only: delivers every completion due within `seconds`, in time
    // order, on the calling thread, and moves the clock on by `seconds`.
    void Advance(double seconds);
    double Now() const;  // simulated seconds since the system was made

    // --- observation
    uint64_t FramesRecorded(int inputId) const;
    uint64_t FramesPlayed(int outputId) const;
    uint32_t QueuedHeaders(TSimDirection direction, int id) const;
    uint64_t HeadersQueuedTotal(TSimDirection direction, int id) const;
    uint64_t HeadersReturnedTotal(TSimDirection direction, int id) const;
    bool IsOpen(TSimDirection direction, int id) const;
    bool IsRunning(TSimDirection direction, int id) const;
    uint32_t OpenCount(TSimDirection direction, int id) const;
    uint32_t CloseCount(TSimDirection direction, int id) const;
    // Misuses of the interface seen so far: a close with buffers still queued, a
    // buffer queued while it is queued, an unprepare of a queued buffer.
    uint32_t ContractViolations() const;

    // --- IWaveSystem
    uint32_t InGetNumDevs() override;
    uint32_t OutGetNumDevs() override;
    MMRESULT InGetDevName(int id, std::string& name) override;
    MMRESULT OutGetDevName(int id, std::string& name) override;
    MMRESULT InQueryFormat(int id, const TWaveFormat& format) override;
    MMRESULT OutQueryFormat(int id, const TWaveFormat& format) override;
    MMRESULT InOpen(std::unique_ptr<IWaveIn>& handle, int id, const TWaveFormat& format,
                    WaveInProc proc, void* instance) override;
    MMRESULT OutOpen(std::unique_ptr<IWaveOut>& handle, int id, const TWaveFormat& format,
                     WaveOutProc proc, void* instance) override;

    struct TDevice;  // the state of one simulated device (SimulatedWaveSystem.cpp)

  private:
    template <class TInterface>
    friend class TSimShell;
    friend class TSimWaveIn;
    friend class TSimWaveOut;

    TDevice* Find(TSimDirection direction, int id) const;  // null for an unknown id
    TDevice& Get(TSimDirection direction, int id) const;   // throws for an unknown id
    MMRESULT Open(TSimDirection direction, int id, const TWaveFormat& format, void* handle,
                  WaveInProc inProc, WaveOutProc outProc, void* instance);

    // Device calls from the handles.
    MMRESULT Prepare(TDevice& device, WAVEHDR* header);
    MMRESULT Unprepare(TDevice& device, WAVEHDR* header);
    MMRESULT Queue(TDevice& device, WAVEHDR* header);
    MMRESULT SetRunning(TDevice& device, TSimCall call, bool running);
    // Abandoning (a handle dropped without Close) may leave buffers unreturned.
    MMRESULT Close(TDevice& device, bool abandoning = false);
    bool StampsFollowClock(const TDevice& device) const;
    uint64_t FramesPlayedDry(const TDevice& device) const;

    double NowLocked() const;
    // The earliest completion among the devices served (all when `only` is null).
    TDevice* NextDue(const TDevice* only, double& due) const;
    // Hands the head buffer of `device` back; unlocks `lock` around the notification.
    void Deliver(std::unique_lock<std::mutex>& lock, TDevice& device);
    void ServeLoop(TDevice* only);

    TSimOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::array<std::vector<std::unique_ptr<TDevice>>, 2> devices_;  // index id + 1
    std::vector<TDevice*> open_;
    double virtualNow_ = 0.0;
    std::chrono::steady_clock::time_point epoch_;
    uint32_t violations_ = 0;
    bool quitting_ = false;
    std::string schedulingNote_;  // SetSchedulingNote
    std::thread sharedThread_;
};

}  // namespace quorvel
