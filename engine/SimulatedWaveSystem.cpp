/*
 * Models wave input and output devices in memory, with clock error, delivery rhythm, sample data
 * and failures chosen by the caller. A header queued through a handle waits in its device's queue
 * until the simulated clock passes its end; NextDue then picks the earliest one and Deliver hands
 * it back through the device's callback. Advance drives this in virtual time, ServeLoop on one
 * shared thread or one thread per open device. One mutex guards the device state and is released
 * around callbacks, and changed_ wakes sleeping threads when a due time may have moved.
 */
#include "engine/SimulatedWaveSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace quorvel {

namespace {

constexpr MMRESULT kStillPlaying = 33;  // the platform's WAVERR_STILLPLAYING
constexpr MMRESULT kUnprepared = 34;    // the platform's WAVERR_UNPREPARED
constexpr size_t kQueueCapacity = 64;   // far more than the 16 slots of a ring

// A planned run of failures for one kind of call, set by FailCall and used up by TakeFailure.
struct TFailPlan {
    uint32_t Countdown = 0;  // calls until the next failure; 0: none planned
    uint32_t Times = 0;
    MMRESULT Result = MMSYSERR_NOERROR;
};

// Counts one call against the plan and leaves result alone unless that call must fail. With
// Countdown 3 and Times 2, two calls pass, the third fails and sets Countdown back to 1, the
// fourth fails too, and Countdown then stays 0, which ends the plan.
bool TakeFailure(TFailPlan& plan, MMRESULT& result) {
    if (plan.Countdown == 0 || --plan.Countdown != 0)
        return false;
    result = plan.Result;
    if (--plan.Times > 0)
        plan.Countdown = 1;
    return true;
}

// A fixed ring of header pointers: the streaming path allocates nothing.
class THeaderQueue {
  public:
    bool Empty() const { return count_ == 0; }
    bool Full() const { return count_ == kQueueCapacity; }
    uint32_t Size() const { return static_cast<uint32_t>(count_); }
    WAVEHDR* Front() const { return items_[head_]; }
    // The caller must check Full first, because a 65th entry would land on the front one. Indexes
    // wrap: with head_ at 62 and three entries, the next goes to (62 + 3) % 64 = 1.
    void Push(WAVEHDR* header) {
        items_[(head_ + count_) % kQueueCapacity] = header;
        ++count_;
    }
    // Like Front, this needs a queue that is not empty; count_ is unsigned and would wrap below
    // zero.
    WAVEHDR* Pop() {
        WAVEHDR* header = items_[head_];
        head_ = (head_ + 1) % kQueueCapacity;
        --count_;
        return header;
    }

  private:
    std::array<WAVEHDR*, kQueueCapacity> items_{};
    size_t head_ = 0;
    size_t count_ = 0;
};

// Every field must match, including the derived ones: two channels of 16 bits make 4 bytes a
// frame, and 192000 frames of 4 bytes make 768000 bytes a second.
bool IsInputFormat(const TWaveFormat& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == 2 && f.nSamplesPerSec == 192000 &&
           f.nAvgBytesPerSec == 768000 && f.nBlockAlign == 4 && f.wBitsPerSample == 16;
}

// The same strict match for 32-bit float stereo: 8 bytes a frame, 1536000 bytes a second. The
// extensible fields are compared as well, so a plain float format tag is refused.
bool IsOutputFormat(const TWaveFormat& f) {
    return f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.nChannels == 2 &&
           f.nSamplesPerSec == 192000 && f.nAvgBytesPerSec == 1536000 && f.nBlockAlign == 8 &&
           f.wBitsPerSample == 32 && f.cbSize == 22 && f.wValidBitsPerSample == 32 &&
           f.dwChannelMask == 3 && f.SubFormat == WAVE_FORMAT_IEEE_FLOAT;
}

}  // namespace

// One simulated device, which outlives the handles opened on it. Names, signals, rhythm and
// failure plans stay in force from one open to the next; Open resets the running state, the
// anchor, the callbacks and DryFrames, while the other totals keep growing.
struct TSimulatedWaveSystem::TDevice {
    TSimDirection Direction = TSimDirection::In;
    std::string Name;
    double Ppm = 0.0;
    TSimSignal Signal;
    TSimSink Sink;

    MMRESULT FormatResult = MMSYSERR_NOERROR;
    MMRESULT OpenFailure = MMSYSERR_NOERROR;
    std::array<TFailPlan, static_cast<size_t>(TSimCall::Count)> Fails{};
    bool Stalled = false;
    bool Gone = false;
    bool GiveUpOnFailedStart = false;

    // While open.
    bool Open = false;
    bool Running = false;  // input: started; output: not paused
    bool GivenUp = false;  // a start failed with GiveUpOnFailedStart on
    void* Handle = nullptr;
    WaveInProc InProc = nullptr;
    WaveOutProc OutProc = nullptr;
    void* Instance = nullptr;
    THeaderQueue Queue;
    // The head buffer's end lies AnchorFrames + its frames after AnchorTime.
    double AnchorTime = 0.0;
    // Frames of the buffers completed since the anchor. End times are worked out from this whole
    // count rather than by adding up durations, so rounding errors do not build up.
    uint64_t AnchorFrames = 0;
    // Raised before the mutex is released for a callback and lowered after it; Close waits until
    // it is zero.
    int InFlight = 0;  // notifications running now
    // The host's rhythm (SetRhythm): buffers handed back at the next multiple
    // of BurstSeconds after their end, plus up to LateSeconds more.
    double BurstSeconds = 0.0;
    double LateSeconds = 0.0;
    double StampWander = 0.0;  // SetStampWander
    bool ServerStamps = false;  // SetServerStamps
    double ServerStampPpm = 0.0;
    double LastDelivery = 0.0;
    std::thread Worker;
    bool WorkerQuit = false;

    // Totals.
    uint64_t Frames = 0;  // recorded (input) or played (output)
    uint64_t DryFrames = 0;  // output: played as silence since the open (PlayDry)
    uint64_t QueuedTotal = 0;
    uint64_t ReturnedTotal = 0;
    uint32_t Opens = 0;
    uint32_t Closes = 0;

    uint32_t FrameBytes() const { return Direction == TSimDirection::In ? 4 : 8; }
    // The device's own clock against the simulated one: 100 ppm makes it run 1.0001 times as fast,
    // so its buffers end sooner.
    double Rate() const { return kSimSampleRate * (1.0 + Ppm * 1e-6); }
    // Makes the head buffer start at now with its full length ahead of it; any part of it already
    // played or recorded is not carried over. Without this after a gap, buffers would look
    // overdue.
    void Reanchor(double now) {
        AnchorTime = now;
        AnchorFrames = 0;
    }
    // Buffers come back at once and empty.
    bool Lost() const { return Gone || GivenUp; }
    // Tells whether the head buffer can come back at all, and when. A lost device is looked at
    // before the paused and stalled states, so its buffers return even then.
    bool Due(double& due) const {
        if (!Open || Queue.Empty())
            return false;
        if (Lost()) {
            // Minus infinity sorts ahead of any timed buffer and is never later than the present,
            // so both Advance and ServeLoop deliver it at once.
            due = -std::numeric_limits<double>::infinity();
            return true;
        }
        if (!Running || Stalled)
            return false;
        due = Delivery(EndOfHead());
        return true;
    }
    // When the head buffer's last frame is recorded or played.
    double EndOfHead() const {
        // With the anchor at 1.0 s, 38400 frames completed, a head of 38400 frames and 192000
        // frames a second, the end is 1.0 + 76800 / 192000 = 1.4 s.
        const uint64_t frames = Queue.Front()->dwBufferLength / FrameBytes();
        return AnchorTime + static_cast<double>(AnchorFrames + frames) / Rate();
    }
    // When a buffer that ends at `end` comes back: at once, or in the host's
    // rhythm, never before the one ahead of it.
    double Delivery(double end) const {
        if (BurstSeconds <= 0 && LateSeconds <= 0)
            return end;
        double delivery = end;
        // Rounds up to the next burst: with bursts of 0.01 s, a buffer ending at 0.023 s comes
        // back at 0.03 s, together with others that end in the same interval.
        if (BurstSeconds > 0)
            delivery = std::ceil(end / BurstSeconds) * BurstSeconds;
        // A fixed pseudo-random lateness per buffer, the same at every look.
        const uint64_t mixed = (ReturnedTotal + 1) * 0x9E3779B97F4A7C15ull;
        // The upper 24 bits divided by 2 to the 24th give a fraction from 0 to just under 1 of
        // LateSeconds. It depends on ReturnedTotal, so Deliver must ask for the delivery time
        // before it raises that count.
        delivery += LateSeconds * static_cast<double>(mixed >> 40) / static_cast<double>(1ull << 24);
        return std::max(delivery, LastDelivery);
    }
};

// --- handles -----------------------------------------------------------------

// What both directions share; each adds its own calls below. A handle dropped
// without Close (an open that failed, a test that lets it go, an engine giving
// up on a device that keeps its buffers) closes itself, abandoning its buffers.
template <class TInterface>
class TSimShell : public TInterface {
  public:
    TSimShell(TSimulatedWaveSystem& system, TSimulatedWaveSystem::TDevice& device)
        : system_(system), device_(device) {}
    ~TSimShell() override {
        // Passes abandoning as true, so buffers still queued are dropped without counting as a
        // contract violation.
        if (!closed_)
            system_.Close(device_, true);
    }
    MMRESULT PrepareHeader(WAVEHDR* header) override { return system_.Prepare(device_, header); }
    MMRESULT UnprepareHeader(WAVEHDR* header) override {
        return system_.Unprepare(device_, header);
    }
    MMRESULT Close() override {
        // Set whatever Close returns: a vanished device reports an error although it has been
        // closed, and the destructor must not close it a second time.
        closed_ = true;
        return system_.Close(device_);
    }
    bool StampsFollowClock() const override { return system_.StampsFollowClock(device_); }
    // True once this handle no longer owns an open device. InOpen and OutOpen also set it when
    // opening fails, for the device may then be open through another handle, which this destructor
    // would otherwise close.
    bool closed_ = false;

  protected:
    TSimulatedWaveSystem& system_;
    TSimulatedWaveSystem::TDevice& device_;
};

class TSimWaveIn final : public TSimShell<IWaveIn> {
  public:
    using TSimShell::TSimShell;
    MMRESULT AddBuffer(WAVEHDR* header) override { return system_.Queue(device_, header); }
    MMRESULT Start() override { return system_.SetRunning(device_, TSimCall::Start, true); }
};

class TSimWaveOut final : public TSimShell<IWaveOut> {
  public:
    using TSimShell::TSimShell;
    MMRESULT Write(WAVEHDR* header) override { return system_.Queue(device_, header); }
    MMRESULT Pause() override { return system_.SetRunning(device_, TSimCall::Pause, false); }
    MMRESULT Restart() override { return system_.SetRunning(device_, TSimCall::Restart, true); }
    // The same time line the buffer ends are computed on, so it can be compared with dwTime as
    // long as no stamp offset is set.
    double ClockNow() const override { return system_.Now(); }
    uint64_t FramesPlayedDry() const override { return system_.FramesPlayedDry(device_); }
};

// --- system --------------------------------------------------------------------

TSimulatedWaveSystem::TSimulatedWaveSystem(TSimOptions options)
    : options_(options), epoch_(std::chrono::steady_clock::now()) {
    SetDefaultDeviceName(TSimDirection::In, "Simulated default");
    SetDefaultDeviceName(TSimDirection::Out, "Simulated default");
    SetDeviceNames(TSimDirection::In, {"Simulated input"});
    SetDeviceNames(TSimDirection::Out, {"Simulated output"});
    // The shared thread serves the devices of both directions, so their callbacks never overlap.
    // In virtual time there is no thread at all and callbacks run inside Advance.
    if (options_.Timing == TSimTiming::SharedThread) {
        sharedThread_ = std::thread([this] { ServeLoop(nullptr); });
    }
}

TSimulatedWaveSystem::~TSimulatedWaveSystem() {
    {
        // Setting the flag under the mutex keeps a thread from missing the wake-up between its
        // check and its wait. The joins below run without the mutex, which the threads need in
        // order to leave.
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    changed_.notify_all();
    if (sharedThread_.joinable())
        sharedThread_.join();
    for (auto& list : devices_) {
        for (auto& device : list) {
            if (device && device->Worker.joinable())
                device->Worker.join();
        }
    }
}

void TSimulatedWaveSystem::SetDeviceNames(TSimDirection direction,
                                          const std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    auto& list = devices_[static_cast<size_t>(direction)];
    // One entry more than the names, because index 0 belongs to the default device with id -1. Two
    // names give three entries with ids -1, 0 and 1.
    const size_t wanted = names.size() + 1;
    while (list.size() > wanted) {
        // The handle and open_ point at an open device, so it must not be destroyed. Closed
        // devices behind it are already removed when this throws, and no name has been changed
        // yet.
        if (list.back()->Open)
            throw std::logic_error("an open simulated device cannot go");
        list.pop_back();
    }
    while (list.size() < wanted) {
        // Each device is allocated on its own, so the pointers and references held by handles and
        // threads stay valid when the list grows.
        list.push_back(std::make_unique<TDevice>());
        list.back()->Direction = direction;
    }
    for (size_t i = 0; i < names.size(); ++i) list[i + 1]->Name = names[i];
}

void TSimulatedWaveSystem::SetDefaultDeviceName(TSimDirection direction, const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& list = devices_[static_cast<size_t>(direction)];
    if (list.empty()) {
        list.push_back(std::make_unique<TDevice>());
        list.back()->Direction = direction;
    }
    list[0]->Name = name;
}

// Maps id to index id + 1 and returns null for an unknown id, which the platform calls turn into
// an error code. The caller must hold the mutex.
TSimulatedWaveSystem::TDevice* TSimulatedWaveSystem::Find(TSimDirection direction, int id) const {
    const auto& list = devices_[static_cast<size_t>(direction)];
    if (id < -1 || id + 1 >= static_cast<int>(list.size()))
        return nullptr;
    return list[static_cast<size_t>(id + 1)].get();
}

// For the set-up and observation calls, where an unknown id is a mistake in the calling program
// and therefore throws.
TSimulatedWaveSystem::TDevice& TSimulatedWaveSystem::Get(TSimDirection direction, int id) const {
    TDevice* device = Find(direction, id);
    if (device == nullptr)
        throw std::out_of_range("no simulated device with this id");
    return *device;
}

void TSimulatedWaveSystem::SetRateOffsetPpm(TSimDirection direction, int id, double ppm) {
    std::lock_guard lock(mutex_);
    TDevice& device = Get(direction, id);
    device.Ppm = ppm;
    // Without a new anchor the new rate would also apply to frames already completed: a change of
    // 100 ppm with 100 s behind the anchor would move the next end by about 10 ms.
    device.Reanchor(NowLocked());
    changed_.notify_all();
}

void TSimulatedWaveSystem::SetRhythm(TSimDirection direction, int id, double burstSeconds,
                                     double lateSeconds) {
    std::lock_guard lock(mutex_);
    TDevice& device = Get(direction, id);
    device.BurstSeconds = burstSeconds;
    device.LateSeconds = lateSeconds;
    // A thread may be asleep until a due time worked out with the old rhythm. The anchor stays,
    // because only the hand-back changes, not when buffers end.
    changed_.notify_all();
}

void TSimulatedWaveSystem::SetStampWander(TSimDirection direction, int id, double seconds) {
    std::lock_guard lock(mutex_);
    // Changes only the time written into returned headers, not when they are due, so nobody needs
    // waking.
    Get(direction, id).StampWander = seconds;
}

void TSimulatedWaveSystem::SetSchedulingNote(const std::string& note) {
    std::lock_guard lock(mutex_);
    schedulingNote_ = note;
}

std::string TSimulatedWaveSystem::SchedulingNote() const {
    std::lock_guard lock(mutex_);
    return schedulingNote_;
}

void TSimulatedWaveSystem::SetServerStamps(TSimDirection direction, int id, double ppm) {
    std::lock_guard lock(mutex_);
    TDevice& device = Get(direction, id);
    // The flag alone makes StampsFollowClock return false, even with an offset of 0 ppm.
    device.ServerStamps = true;
    device.ServerStampPpm = ppm;
}

bool TSimulatedWaveSystem::StampsFollowClock(const TDevice& device) const {
    std::lock_guard lock(mutex_);
    return !device.ServerStamps;
}

uint64_t TSimulatedWaveSystem::FramesPlayedDry(const TDevice& device) const {
    std::lock_guard lock(mutex_);
    return device.DryFrames;
}

void TSimulatedWaveSystem::SetSignal(int inputId, TSimSignal signal) {
    std::lock_guard lock(mutex_);
    Get(TSimDirection::In, inputId).Signal = std::move(signal);
}

void TSimulatedWaveSystem::SetSink(int outputId, TSimSink sink) {
    std::lock_guard lock(mutex_);
    Get(TSimDirection::Out, outputId).Sink = std::move(sink);
}

// Lasts until it is set again, and applies to format queries as well as to opening.
// MMSYSERR_NOERROR lifts it.
void TSimulatedWaveSystem::RefuseFormat(TSimDirection direction, int id, MMRESULT result) {
    std::lock_guard lock(mutex_);
    Get(direction, id).FormatResult = result;
}

// Unlike a refused format, this is used up by the next open that gets as far as looking at it.
void TSimulatedWaveSystem::FailOpen(TSimDirection direction, int id, MMRESULT result) {
    std::lock_guard lock(mutex_);
    Get(direction, id).OpenFailure = result;
}

// Counting starts now: nth 1 fails the very next call of this kind, and 0 plans nothing. An
// earlier plan for the same call is replaced.
void TSimulatedWaveSystem::FailCall(TSimDirection direction, int id, TSimCall call, uint32_t nth,
                                    MMRESULT result, uint32_t times) {
    std::lock_guard lock(mutex_);
    Get(direction, id).Fails[static_cast<size_t>(call)] = TFailPlan{nth, times, result};
}

void TSimulatedWaveSystem::SetStalled(TSimDirection direction, int id, bool stalled) {
    std::lock_guard lock(mutex_);
    TDevice& device = Get(direction, id);
    // Restarts the clock only when a stall really ends. Otherwise the buffers that would have
    // ended during the stall would all be overdue and come back in one rush.
    if (device.Stalled && !stalled)
        device.Reanchor(NowLocked());
    device.Stalled = stalled;
    changed_.notify_all();
}

void TSimulatedWaveSystem::PlayDry(int outputId, double seconds) {
    std::lock_guard lock(mutex_);
    TDevice& device = Get(TSimDirection::Out, outputId);
    // Moving the anchor makes the queued buffers end later by the length of the silence. At 192000
    // frames a second, 0.01 s adds 1920 dry frames. With an empty queue only the count remains, as
    // Queue sets a new anchor.
    device.AnchorTime += seconds;
    device.DryFrames += static_cast<uint64_t>(std::llround(seconds * device.Rate()));
    changed_.notify_all();
}

void TSimulatedWaveSystem::Disappear(TSimDirection direction, int id) {
    std::lock_guard lock(mutex_);
    // Queued buffers now come back at once and empty, and further calls on the device report a bad
    // id. Close still releases it.
    Get(direction, id).Gone = true;
    changed_.notify_all();
}

void TSimulatedWaveSystem::GiveUpOnFailedStart(TSimDirection direction, int id, bool on) {
    std::lock_guard lock(mutex_);
    Get(direction, id).GiveUpOnFailedStart = on;
}

// --- time ----------------------------------------------------------------------

double TSimulatedWaveSystem::NowLocked() const {
    // Needs the mutex, which guards virtualNow_. In the other modes TimeScale stretches real time:
    // with 10, one real second counts as ten simulated ones.
    if (options_.Timing == TSimTiming::Virtual)
        return virtualNow_;
    const std::chrono::duration<double> real = std::chrono::steady_clock::now() - epoch_;
    return real.count() * options_.TimeScale;
}

double TSimulatedWaveSystem::Now() const {
    std::lock_guard lock(mutex_);
    return NowLocked();
}

TSimulatedWaveSystem::TDevice* TSimulatedWaveSystem::NextDue(const TDevice* only,
                                                             double& due) const {
    TDevice* next = nullptr;
    for (TDevice* device : open_) {
        if (only != nullptr && device != only)
            continue;
        double deviceDue = 0.0;
        // due is meaningful only once a device has been chosen. The strict comparison lets the
        // device opened first win a tie, which keeps the order of callbacks repeatable in virtual
        // time.
        if (device->Due(deviceDue) && (next == nullptr || deviceDue < due)) {
            next = device;
            due = deviceDue;
        }
    }
    return next;
}

void TSimulatedWaveSystem::Advance(double seconds) {
    if (options_.Timing != TSimTiming::Virtual) {
        throw std::logic_error("Advance drives virtual time only");
    }
    std::unique_lock lock(mutex_);
    // The target is fixed before any callback runs. Buffers that callbacks queue on the way are
    // delivered in the same call if they end by then.
    const double target = virtualNow_ + seconds;
    for (;;) {
        double due = 0.0;
        TDevice* device = NextDue(nullptr, due);
        if (device == nullptr || due > target)
            break;
        // The clock stops at each due time, so a callback that asks for the time sees its own
        // buffer's moment rather than the target. The maximum keeps a lost device's minus infinity
        // from turning time back.
        virtualNow_ = std::max(virtualNow_, due);
        Deliver(lock, *device);
    }
    virtualNow_ = std::max(virtualNow_, target);
}

// Works everything out afresh after each wake-up, since the queue, the rate or the set of open
// devices may have changed meanwhile. With a device given, it serves that one alone and also ends
// on its WorkerQuit.
void TSimulatedWaveSystem::ServeLoop(TDevice* only) {
    std::unique_lock lock(mutex_);
    while (!quitting_ && (only == nullptr || !only->WorkerQuit)) {
        double due = 0.0;
        TDevice* device = NextDue(only, due);
        if (device == nullptr) {
            changed_.wait(lock);
        } else if (due <= NowLocked()) {
            Deliver(lock, *device);
        } else {
            // Converts simulated time back to real time since epoch_: due at 5 s with a TimeScale
            // of 10 means waking 0.5 s after it.
            const std::chrono::duration<double> real(due / options_.TimeScale);
            changed_.wait_until(
                lock,
                epoch_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(real));
        }
    }
}

// Hands back the head buffer. The caller holds the mutex and holds it again on return, but it is
// free during the callback, so device state may have changed by then.
void TSimulatedWaveSystem::Deliver(std::unique_lock<std::mutex>& lock, TDevice& device) {
    // Decided once: a device that disappears while the mutex is free must not change how this
    // buffer is treated halfway.
    const bool gone = device.Lost();
    const double end = gone ? 0.0 : device.EndOfHead();
    if (!gone)
        device.LastDelivery = device.Delivery(end);
    WAVEHDR* header = device.Queue.Pop();
    // The wander is a ramp that starts again every 0.3 s: at an end of 0.75 s the remainder is
    // 0.15 s, so half of StampWander is added. The sink still gets the true end.
    header->dwTime = gone ? 0.0
                          : end * (1.0 + device.ServerStampPpm * 1e-6) +
                                device.StampWander * (std::fmod(end, 0.3) / 0.3);
    const uint32_t frames = header->dwBufferLength / device.FrameBytes();
    // Taken before the total grows, so the signal learns the position of the buffer's first frame
    // in the whole recording.
    const uint64_t firstFrame = device.Frames;
    if (!gone) {
        device.AnchorFrames += frames;
        device.Frames += frames;
    }
    // The flags must change before the callback, which may queue the same header again; Queue
    // refuses one still marked as queued.
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    if (device.Direction == TSimDirection::In) {
        header->dwBytesRecorded = gone ? 0 : frames * device.FrameBytes();
    }
    ++device.ReturnedTotal;
    ++device.InFlight;
    // Copied under the mutex, because Close may clear device.Handle while the callback runs.
    void* handle = device.Handle;
    void* instance = device.Instance;
    // Callbacks may call back into this system, for instance to queue the next buffer, and would
    // block forever on a mutex held here.
    lock.unlock();

    if (device.Direction == TSimDirection::In) {
        if (!gone) {
            auto* samples = reinterpret_cast<int16_t*>(header->lpData);
            if (device.Signal) {
                device.Signal(samples, frames, firstFrame);
            } else {
                std::memset(samples, 0, header->dwBytesRecorded);
            }
        }
        device.InProc(static_cast<IWaveIn*>(handle), MM_WIM_DATA, instance, header);
    } else {
        if (!gone && device.Sink)
            device.Sink(reinterpret_cast<const float*>(header->lpData), frames, end);
        device.OutProc(static_cast<IWaveOut*>(handle), MM_WOM_DONE, instance, header);
    }

    lock.lock();
    --device.InFlight;
    // Wakes a Close that waits for the last running callback.
    changed_.notify_all();
}

// --- IWaveSystem -----------------------------------------------------------------

uint32_t TSimulatedWaveSystem::InGetNumDevs() {
    std::lock_guard lock(mutex_);
    // The default device at index 0 is not counted, so an empty list of names gives 0.
    return static_cast<uint32_t>(devices_[0].size() - 1);
}

uint32_t TSimulatedWaveSystem::OutGetNumDevs() {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(devices_[1].size() - 1);
}

MMRESULT TSimulatedWaveSystem::InGetDevName(int id, std::string& name) {
    std::lock_guard lock(mutex_);
    TDevice* device = Find(TSimDirection::In, id);
    name = device != nullptr ? device->Name : std::string();
    return device != nullptr ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}

MMRESULT TSimulatedWaveSystem::OutGetDevName(int id, std::string& name) {
    std::lock_guard lock(mutex_);
    TDevice* device = Find(TSimDirection::Out, id);
    name = device != nullptr ? device->Name : std::string();
    return device != nullptr ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}

MMRESULT TSimulatedWaveSystem::InQueryFormat(int id, const TWaveFormat& format) {
    std::lock_guard lock(mutex_);
    TDevice* device = Find(TSimDirection::In, id);
    if (device == nullptr || device->Gone)
        return MMSYSERR_BADDEVICEID;
    // A format other than the single supported one is refused before the planned result is looked
    // at.
    if (!IsInputFormat(format))
        return WAVERR_BADFORMAT;
    return device->FormatResult;
}

MMRESULT TSimulatedWaveSystem::OutQueryFormat(int id, const TWaveFormat& format) {
    std::lock_guard lock(mutex_);
    TDevice* device = Find(TSimDirection::Out, id);
    if (device == nullptr || device->Gone)
        return MMSYSERR_BADDEVICEID;
    if (!IsOutputFormat(format))
        return WAVERR_BADFORMAT;
    return device->FormatResult;
}

MMRESULT TSimulatedWaveSystem::InOpen(std::unique_ptr<IWaveIn>& handle, int id,
                                      const TWaveFormat& format, WaveInProc proc, void* instance) {
    TDevice* device = nullptr;
    {
        std::lock_guard lock(mutex_);
        device = Find(TSimDirection::In, id);
    }
    if (device == nullptr)
        return MMSYSERR_BADDEVICEID;
    // The handle has to exist first, because Open stores its address for the callbacks. Open takes
    // the mutex itself, so the lookup above has already let it go.
    auto opened = std::make_unique<TSimWaveIn>(*this, *device);
    const MMRESULT result = Open(TSimDirection::In, id, format, static_cast<IWaveIn*>(opened.get()),
                                 proc, nullptr, instance);
    if (result != MMSYSERR_NOERROR) {
        opened->closed_ = true;
        return result;
    }
    // The caller's pointer is set before the open message goes out. No data message can come
    // earlier, since buffers are queued only through this handle.
    handle = std::move(opened);
    proc(handle.get(), MM_WIM_OPEN, instance, nullptr);
    return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveSystem::OutOpen(std::unique_ptr<IWaveOut>& handle, int id,
                                       const TWaveFormat& format, WaveOutProc proc,
                                       void* instance) {
    TDevice* device = nullptr;
    {
        std::lock_guard lock(mutex_);
        device = Find(TSimDirection::Out, id);
    }
    // Same sequence as InOpen. The output runs from the start, but with an empty queue nothing
    // falls due.
    if (device == nullptr)
        return MMSYSERR_BADDEVICEID;
    auto opened = std::make_unique<TSimWaveOut>(*this, *device);
    const MMRESULT result = Open(TSimDirection::Out, id, format,
                                 static_cast<IWaveOut*>(opened.get()), nullptr, proc, instance);
    if (result != MMSYSERR_NOERROR) {
        opened->closed_ = true;
        return result;
    }
    handle = std::move(opened);
    proc(handle.get(), MM_WOM_OPEN, instance, nullptr);
    return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveSystem::Open(TSimDirection direction, int id, const TWaveFormat& format,
                                    void* handle, WaveInProc inProc, WaveOutProc outProc,
                                    void* instance) {
    std::lock_guard lock(mutex_);
    TDevice* device = Find(direction, id);
    if (device == nullptr || device->Gone)
        return MMSYSERR_BADDEVICEID;
    const bool formatOk =
        direction == TSimDirection::In ? IsInputFormat(format) : IsOutputFormat(format);
    if (!formatOk)
        return WAVERR_BADFORMAT;
    if (device->FormatResult != MMSYSERR_NOERROR)
        return device->FormatResult;
    // Cleared as it is returned, so the next attempt can succeed. It comes before the check for an
    // open device and is used up even then.
    if (device->OpenFailure != MMSYSERR_NOERROR) {
        const MMRESULT result = device->OpenFailure;
        device->OpenFailure = MMSYSERR_NOERROR;
        return result;
    }
    if (device->Open)
        return MMSYSERR_ALLOCATED;

    device->Open = true;
    device->Running = direction == TSimDirection::Out;  // input waits for Start
    device->GivenUp = false;
    device->DryFrames = 0;
    device->Handle = handle;
    device->InProc = inProc;
    device->OutProc = outProc;
    device->Instance = instance;
    device->Reanchor(NowLocked());
    ++device->Opens;
    // The position in this list decides ties in NextDue.
    open_.push_back(device);
    if (options_.Timing == TSimTiming::ThreadPerDevice) {
        device->WorkerQuit = false;
        // The new thread first waits for the mutex held here, so it sees the device fully set up.
        device->Worker = std::thread([this, device] { ServeLoop(device); });
    }
    return MMSYSERR_NOERROR;
}

// --- device calls ----------------------------------------------------------------------

MMRESULT TSimulatedWaveSystem::Prepare(TDevice& device, WAVEHDR* header) {
    std::lock_guard lock(mutex_);
    MMRESULT result = MMSYSERR_NOERROR;
    if (device.Gone)
        return MMSYSERR_BADDEVICEID;
    // Planned failures count calls even on a closed device, but not on one that has disappeared,
    // which is refused earlier.
    if (TakeFailure(device.Fails[static_cast<size_t>(TSimCall::Prepare)], result))
        return result;
    if (!device.Open)
        return MMSYSERR_INVALHANDLE;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveSystem::Unprepare(TDevice& device, WAVEHDR* header) {
    std::lock_guard lock(mutex_);
    MMRESULT result = MMSYSERR_NOERROR;
    if (device.Gone)
        return MMSYSERR_BADDEVICEID;
    if (TakeFailure(device.Fails[static_cast<size_t>(TSimCall::Unprepare)], result)) {
        return result;
    }
    if (!device.Open)
        return MMSYSERR_INVALHANDLE;
    // The device still uses the buffer, so the header stays prepared and the misuse is counted.
    if ((header->dwFlags & WHDR_INQUEUE) != 0) {
        ++violations_;
        return kStillPlaying;
    }
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveSystem::Queue(TDevice& device, WAVEHDR* header) {
    std::lock_guard lock(mutex_);
    MMRESULT result = MMSYSERR_NOERROR;
    if (device.Gone)
        return MMSYSERR_BADDEVICEID;
    if (TakeFailure(device.Fails[static_cast<size_t>(TSimCall::Queue)], result))
        return result;
    if (!device.Open)
        return MMSYSERR_INVALHANDLE;
    if (device.GivenUp)
        return MMSYSERR_ERROR;
    // The platform refuses an unprepared buffer; after a failed prepare the
    // program still tries, so this is no misuse.
    if ((header->dwFlags & WHDR_PREPARED) == 0)
        return kUnprepared;
    // Queued twice, the header would be handed back twice, so it is refused and counted as misuse.
    if ((header->dwFlags & WHDR_INQUEUE) != 0) {
        ++violations_;
        return MMSYSERR_INVALPARAM;
    }
    if (device.Queue.Full())
        return MMSYSERR_NOMEM;
    // After an idle spell the buffer starts now. When others are waiting it follows them without a
    // gap, so the anchor must stay. This has to be tested before the push.
    if (device.Queue.Empty())
        device.Reanchor(NowLocked());
    header->dwFlags = (header->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    device.Queue.Push(header);
    ++device.QueuedTotal;
    changed_.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveSystem::SetRunning(TDevice& device, TSimCall call, bool running) {
    std::lock_guard lock(mutex_);
    MMRESULT result = MMSYSERR_NOERROR;
    if (device.Gone)
        return MMSYSERR_BADDEVICEID;
    if (TakeFailure(device.Fails[static_cast<size_t>(call)], result)) {
        // Only a failed start or restart can make the device give up, not a failed pause. Its
        // buffers then come back empty, and it refuses new ones until it is opened again.
        if (running && device.GiveUpOnFailedStart && device.Open) {
            device.GivenUp = true;
            changed_.notify_all();
        }
        return result;
    }
    if (!device.Open)
        return MMSYSERR_INVALHANDLE;
    if (device.GivenUp)
        return MMSYSERR_ERROR;
    // A start on a device already running must not move the anchor, or the current buffer would
    // begin again.
    if (running && !device.Running)
        device.Reanchor(NowLocked());
    device.Running = running;
    changed_.notify_all();
    return MMSYSERR_NOERROR;
}

// Stops deliveries, waits for a running callback and then sends the close message. It must not be
// called from a callback of the same device, since it would wait for that callback to end.
MMRESULT TSimulatedWaveSystem::Close(TDevice& device, bool abandoning) {
    std::unique_lock lock(mutex_);
    if (!device.Open)
        return MMSYSERR_INVALHANDLE;
    // However many buffers are left, this counts as one violation. They lose their queued mark but
    // get neither WHDR_DONE nor a callback.
    if (!device.Queue.Empty()) {
        if (!abandoning)
            ++violations_;
        while (!device.Queue.Empty()) device.Queue.Pop()->dwFlags &= ~WHDR_INQUEUE;
    }
    device.Open = false;
    device.Running = false;
    // From here on NextDue cannot find the device, so no new delivery begins.
    open_.erase(std::find(open_.begin(), open_.end(), &device));
    ++device.Closes;
    void* handle = device.Handle;
    void* instance = device.Instance;
    device.Handle = nullptr;
    if (device.Worker.joinable()) {
        device.WorkerQuit = true;
        changed_.notify_all();
        // The worker needs the mutex to finish its current delivery and to see WorkerQuit, so
        // joining with the mutex held would never end.
        lock.unlock();
        device.Worker.join();
        lock.lock();
    }
    // Covers the modes without a worker of its own, where a callback may still be running on the
    // shared thread or inside Advance.
    changed_.wait(lock, [&] { return device.InFlight == 0; });
    const bool gone = device.Gone;
    lock.unlock();

    // Sent after the last data callback has returned and without the mutex, so the receiver may
    // call into the system.
    if (device.Direction == TSimDirection::In) {
        device.InProc(static_cast<IWaveIn*>(handle), MM_WIM_CLOSE, instance, nullptr);
    } else {
        device.OutProc(static_cast<IWaveOut*>(handle), MM_WOM_CLOSE, instance, nullptr);
    }
    return gone ? MMSYSERR_BADDEVICEID : MMSYSERR_NOERROR;
}

// --- observation ---------------------------------------------------------------------

uint64_t TSimulatedWaveSystem::FramesRecorded(int inputId) const {
    std::lock_guard lock(mutex_);
    // Grows by whole buffers as they are delivered, and not for those a lost device returns.
    return Get(TSimDirection::In, inputId).Frames;
}

uint64_t TSimulatedWaveSystem::FramesPlayed(int outputId) const {
    std::lock_guard lock(mutex_);
    return Get(TSimDirection::Out, outputId).Frames;
}

uint32_t TSimulatedWaveSystem::QueuedHeaders(TSimDirection direction, int id) const {
    std::lock_guard lock(mutex_);
    // A buffer whose callback is running has already left the queue and is not counted.
    return Get(direction, id).Queue.Size();
}

uint64_t TSimulatedWaveSystem::HeadersQueuedTotal(TSimDirection direction, int id) const {
    std::lock_guard lock(mutex_);
    // Buffers dropped by Close are included here but not in ReturnedTotal, so the two totals then
    // stay apart.
    return Get(direction, id).QueuedTotal;
}

uint64_t TSimulatedWaveSystem::HeadersReturnedTotal(TSimDirection direction, int id) const {
    std::lock_guard lock(mutex_);
    return Get(direction, id).ReturnedTotal;
}

bool TSimulatedWaveSystem::IsOpen(TSimDirection direction, int id) const {
    std::lock_guard lock(mutex_);
    return Get(direction, id).Open;
}

bool TSimulatedWaveSystem::IsRunning(TSimDirection direction, int id) const {
    std::lock_guard lock(mutex_);
    return Get(direction, id).Running;
}

uint32_t TSimulatedWaveSystem::OpenCount(TSimDirection direction, int id) const {
    std::lock_guard lock(mutex_);
    return Get(direction, id).Opens;
}

uint32_t TSimulatedWaveSystem::CloseCount(TSimDirection direction, int id) const {
    std::lock_guard lock(mutex_);
    return Get(direction, id).Closes;
}

uint32_t TSimulatedWaveSystem::ContractViolations() const {
    std::lock_guard lock(mutex_);
    // Adds up three kinds of misuse across all devices: unpreparing a queued header, queueing one
    // twice, and an explicit close with buffers still queued.
    return violations_;
}

}  // namespace quorvel
