#include "engine/portaudio/PortAudioStream.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace quorvel {

namespace {

// While nothing arrives, how often the notification thread looks for a dead
// stream: well within the stall limit. A streaming device hands a header back
// far more often, so this never wakes a stream that runs.
constexpr double kWatchIntervalSeconds = 0.5;
// The same in the scheme that looked every 100 ms.
constexpr double kEveryFinishWatchSeconds = 0.1;

}  // namespace

TPortAudioStream::TPortAudioStream(TDirection direction, TPaCounters& counters, TNotify notify,
                                   void* owner)
    : Direction(direction),
      Counters(counters),
      Notify(notify),
      Owner(owner),
      DoneMessage(direction == TDirection::Input ? MM_WIM_DATA : MM_WOM_DONE) {
    sem_init(&Wake, 0, 0);
}

TPortAudioStream::~TPortAudioStream() {
    // Normally Close has run. A handle dropped with headers still queued is torn
    // down without further notifications: the owner has gone.
    if (Notifier.joinable()) {
        StopStream();
        Abandoned.store(true);
        Quit.store(true);
        sem_post(&Wake);
        if (Notifier.get_id() == std::this_thread::get_id())
            Notifier.detach();
        else
            Notifier.join();
    }
    if (Stream)
        Pa_CloseStream(Stream);
    sem_destroy(&Wake);
}

double TPortAudioStream::SuggestedLatency(TDirection direction, double sampleRate,
                                         uint32_t bufferFrames) {
    const bool input = direction == TDirection::Input;
    const double latency = input ? kInputLatencySeconds : kOutputLatencySeconds;
    if (bufferFrames == 0 || sampleRate <= 0)
        return latency;
    const double buffers = input ? kInputLatencyBuffers : kOutputLatencyBuffers;
    return std::min(latency, buffers * bufferFrames / sampleRate);
}

unsigned long TPortAudioStream::FramesPerCallback(TDirection direction, double sampleRate,
                                                  TPaWakeScheme wakes, uint32_t bufferFrames) {
    if (wakes == TPaWakeScheme::EveryFinish)
        return paFramesPerBufferUnspecified;
    const double seconds = SuggestedLatency(direction, sampleRate, bufferFrames) / 2;
    return static_cast<unsigned long>(std::max(1L, std::lround(seconds * sampleRate)));
}

PaStreamParameters TPortAudioStream::Parameters(int paDevice, const TPaStreamFormat& format,
                                                TDirection direction, uint32_t bufferFrames) {
    PaStreamParameters params{};
    params.device = paDevice;
    params.channelCount = format.Channels;
    params.sampleFormat = format.SampleFormat;
    params.suggestedLatency = SuggestedLatency(direction, format.SampleRate, bufferFrames);
    return params;
}

MMRESULT TPortAudioStream::Open(int paDevice, const TPaStreamFormat& format, TPaWakeScheme wakes,
                                uint32_t bufferFrames) {
    const PaStreamParameters params = Parameters(paDevice, format, Direction, bufferFrames);
    const bool input = Direction == TDirection::Input;
    const PaError error = Pa_OpenStream(
        &Stream, input ? &params : nullptr, input ? nullptr : &params, format.SampleRate,
        FramesPerCallback(Direction, format.SampleRate, wakes, bufferFrames),
        paClipOff | paDitherOff, &TPortAudioStream::Callback, this);
    if (error != paNoError) {
        Stream = nullptr;
        return error == paDeviceUnavailable ? MMSYSERR_ALLOCATED : MMSYSERR_ERROR;
    }
    BytesPerFrame = format.BytesPerFrame;
    SampleRate = format.SampleRate;
    Wakes = wakes;
    Notifier = std::thread(&TPortAudioStream::NotificationLoop, this);
    return MMSYSERR_NOERROR;
}

MMRESULT TPortAudioStream::Prepare(WAVEHDR* header) {
    if (!header || !header->lpData)
        return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT TPortAudioStream::Unprepare(WAVEHDR* header) {
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT TPortAudioStream::Queue(WAVEHDR* header) {
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (Dead.load())
        return MMSYSERR_ERROR;
    // Counted before it is visible to the callback, so that the notification
    // thread never sees a header back that it did not know was queued.
    if (Outstanding.fetch_add(1) >= static_cast<int>(kQueueSize) - 1) {
        Outstanding.fetch_sub(1);
        return MMSYSERR_NOMEM;
    }
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->dwBytesRecorded = 0;
    Pending.Push(header);  // cannot fail: Outstanding bounds it
    if (Dead.load())
        sem_post(&Wake);  // died meanwhile: let the watcher return it
    // Output that is not paused plays from its first header on.
    if (Direction == TDirection::Output && !Running.load() && !Paused.load()) {
        std::lock_guard lock(StreamCalls);
        StartLocked();
    }
    return MMSYSERR_NOERROR;
}

MMRESULT TPortAudioStream::Run() {
    if (Dead.load())
        return MMSYSERR_ERROR;
    Paused.store(false);
    std::lock_guard lock(StreamCalls);
    return StartLocked() ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

MMRESULT TPortAudioStream::Pause() {
    if (Dead.load())
        return MMSYSERR_ERROR;
    Paused.store(true);
    return MMSYSERR_NOERROR;
}

bool TPortAudioStream::StartLocked() {
    // A stream given up belongs to the notification thread's return of its
    // headers: it is never started again.
    if (Dead.load())
        return false;
    if (Running.load())
        return true;
    // Before the callback thread starts.
    LeadInLeft = static_cast<uint32_t>(kLeadInLimitSeconds * SampleRate);
    LeadInStart = -1.0;
    CallbackThreadSetUp = false;
    if (Pa_StartStream(Stream) != paNoError) {
        // The callback never ran, so the queues are the notification thread's:
        // it returns every queued header, unfilled, and later calls fail.
        Dead.store(true);
        sem_post(&Wake);
        return false;
    }
    Running.store(true);
    return true;
}

void TPortAudioStream::StopStream() {
    std::lock_guard lock(StreamCalls);
    if (!Running.exchange(false))
        return;
    // Abort, not stop: every header is back already, and a stop would wait for
    // the device to play out what it still buffers.
    Pa_AbortStream(Stream);
}

MMRESULT TPortAudioStream::Close() {
    if (!Notifier.joinable())
        return MMSYSERR_INVALHANDLE;
    if (Notifier.get_id() == std::this_thread::get_id())
        return MMSYSERR_ERROR;
    if (Outstanding.load() > 0)
        return WAVERR_STILLPLAYING;
    StopStream();
    Quit.store(true);
    sem_post(&Wake);
    Notifier.join();  // the close message is its last notification
    Pa_CloseStream(Stream);
    Stream = nullptr;
    return MMSYSERR_NOERROR;
}

double TPortAudioStream::StreamTime() const {
    return Stream ? Pa_GetStreamTime(Stream) : 0.0;
}

// --- real-time side ---------------------------------------------------------

int TPortAudioStream::Callback(const void* input, void* output, unsigned long frames,
                               const PaStreamCallbackTimeInfo* timeInfo,
                               PaStreamCallbackFlags statusFlags, void* self) {
    auto& stream = *static_cast<TPortAudioStream*>(self);
    if (!stream.CallbackThreadSetUp)
        stream.SetUpCallbackThread();
    if (statusFlags & paInputOverflow)
        stream.Counters.InputOverflows.fetch_add(1, std::memory_order_relaxed);
    if (statusFlags & paOutputUnderflow)
        stream.Counters.OutputUnderflows.fetch_add(1, std::memory_order_relaxed);
    if (stream.Direction == TDirection::Input)
        stream.Record(static_cast<const char*>(input), frames,
                      timeInfo ? timeInfo->inputBufferAdcTime : 0.0);
    else
        stream.Play(static_cast<char*>(output), frames, timeInfo ? timeInfo->currentTime : 0.0,
                    timeInfo ? timeInfo->outputBufferDacTime : 0.0);
    stream.CallbackCount.fetch_add(1, std::memory_order_relaxed);
    return paContinue;
}

// PortAudio starts a new callback thread at every start. Naming it and raising
// it to real-time priority are this thread's only system calls, once per
// start: the name tells its CPU time apart from the sound library's own
// threads; the priority keeps it feeding the device on a busy machine (at
// normal priority it came late enough to underrun 10-ms buffers; PortAudio's
// own real-time switch for ALSA streams changes how it reports underruns, so
// the thread is raised here instead).
void TPortAudioStream::SetUpCallbackThread() {
    pthread_setname_np(pthread_self(), Direction == TDirection::Input ? kInputCallbackThreadName
                                                                      : kOutputCallbackThreadName);
    CallbackThreadSetUp = true;
    if (Realtime)
        RaiseThreadToRealtime(kAudioThreadPriority, Counters.Realtime);
}

// `due`: when the header's last frame is recorded or played (0: unknown).
void TPortAudioStream::Finish(WAVEHDR* header, double due) {
    header->dwTime = due;
    Finished.Push({header, due});  // cannot fail: it holds every queued header
    SignalFinished();
}

void TPortAudioStream::SignalFinished() {
    if (Wakes == TPaWakeScheme::EveryFinish) {
        sem_post(&Wake);
        return;
    }
    if (FinishSignal.exchange(fsFinished) == fsSleeping)
        sem_post(&Wake);
}

void TPortAudioStream::Record(const char* input, unsigned long frames, double adcTime) {
    unsigned long done = 0;  // frames of this callback before the header's end
    while (frames > 0) {
        if (!Current) {
            if (!Pending.Pop(Current)) {
                Counters.DroppedInputFrames.fetch_add(frames, std::memory_order_relaxed);
                return;
            }
            CurrentOffset = 0;
        }
        const uint32_t room = (Current->dwBufferLength - CurrentOffset) / BytesPerFrame;
        const uint32_t take = static_cast<uint32_t>(std::min<unsigned long>(room, frames));
        const uint32_t bytes = take * BytesPerFrame;
        if (input) {
            std::memcpy(Current->lpData + CurrentOffset, input, bytes);
            input += bytes;
        } else {
            std::memset(Current->lpData + CurrentOffset, 0, bytes);
        }
        CurrentOffset += bytes;
        frames -= take;
        done += take;
        if (Current->dwBufferLength - CurrentOffset < BytesPerFrame) {
            Current->dwBytesRecorded = CurrentOffset;
            // Delivered at once: the moment only stamps the header.
            Current->dwTime = adcTime > 0 ? adcTime + done / SampleRate : 0.0;
            Finished.Push({Current, 0.0});
            SignalFinished();
            Current = nullptr;
        }
    }
}

void TPortAudioStream::Play(char* output, unsigned long frames, double now, double dacTime) {
    // A starting stream asks for its whole device buffer at once: that is
    // filled with silence, so that the headers are taken at the pace they are
    // played from the start on. The burst is over once stream time moves.
    if (LeadInLeft > 0) {
        if (LeadInStart < 0)
            LeadInStart = now;
        if (now - LeadInStart >= kLeadInBurstSeconds)
            LeadInLeft = 0;
    }
    if (LeadInLeft > 0) {
        const uint32_t silence = static_cast<uint32_t>(std::min<unsigned long>(LeadInLeft, frames));
        std::memset(output, 0, silence * BytesPerFrame);
        output += silence * BytesPerFrame;
        frames -= silence;
        LeadInLeft -= silence;
        dacTime += silence / SampleRate;
    }
    unsigned long done = 0;  // frames of this callback before the header's end
    if (Paused.load(std::memory_order_relaxed)) {
        std::memset(output, 0, frames * BytesPerFrame);
        return;
    }
    while (frames > 0) {
        if (!Current) {
            if (!Pending.Pop(Current)) {
                std::memset(output, 0, frames * BytesPerFrame);
                Counters.SilentOutputFrames.fetch_add(frames, std::memory_order_relaxed);
                PlayedDry.fetch_add(frames, std::memory_order_relaxed);
                // Ran dry: what it has played goes back at once, so that the
                // engine sees the starvation.
                // One wake-up per dry spell, not one per callback.
                if (!RanDry.exchange(true, std::memory_order_relaxed))
                    sem_post(&Wake);
                return;
            }
            CurrentOffset = 0;
        }
        const uint32_t left = (Current->dwBufferLength - CurrentOffset) / BytesPerFrame;
        const uint32_t take = static_cast<uint32_t>(std::min<unsigned long>(left, frames));
        const uint32_t bytes = take * BytesPerFrame;
        std::memcpy(output, Current->lpData + CurrentOffset, bytes);
        output += bytes;
        CurrentOffset += bytes;
        frames -= take;
        done += take;
        if (Current->dwBufferLength - CurrentOffset < BytesPerFrame) {
            Finish(Current, dacTime > 0 ? dacTime + done / SampleRate : 0.0);
            Current = nullptr;
        }
    }
}

// --- notification thread ------------------------------------------------------

void TPortAudioStream::Deliver(WAVEHDR* header) {
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    // Back before the notification runs: the notification that returns the
    // last header may let another thread close the device at once.
    Outstanding.fetch_sub(1);
    if (!Abandoned.load())
        Notify(Owner, DoneMessage, header);
}

void TPortAudioStream::WaitForWake(double seconds) {
    // On the monotonic clock: a change of the wall clock must not stall deliveries.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long long nanoseconds =
        deadline.tv_nsec + static_cast<long long>(std::ceil(seconds * 1e9));
    deadline.tv_sec += static_cast<time_t>(nanoseconds / 1'000'000'000);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    // A time-out or an interrupted wait only means another look.
    sem_clockwait(&Wake, CLOCK_MONOTONIC, &deadline);
}

void TPortAudioStream::WaitForFinished(double seconds) {
    // Sleeps only when nothing finished since the last look; a header that
    // finishes later finds the thread sleeping and posts.
    int expected = fsNothingNew;
    if (FinishSignal.compare_exchange_strong(expected, fsSleeping))
        WaitForWake(seconds);
    // An exchange, not a store: when it reads the callback's fsFinished, the
    // header pushed before it is visible to the look that follows.
    FinishSignal.exchange(fsNothingNew);
}

double TPortAudioStream::DeliverDue() {
    const bool ranDry = RanDry.exchange(false, std::memory_order_relaxed);
    TFinished item{};
    while (Finished.Peek(item)) {
        if (item.Due > 0 && !ranDry) {
            const double wait = item.Due - Pa_GetStreamTime(Stream);
            if (wait > 0)
                return wait;
        }
        Finished.Pop(item);
        Deliver(item.Header);
    }
    return -1;
}

void TPortAudioStream::NotificationLoop() {
    const bool input = Direction == TDirection::Input;
    pthread_setname_np(pthread_self(), input ? kInputNotifyThreadName : kOutputNotifyThreadName);
    // The pump and the encoder run here: a buffer time late is a gap on air.
    // So does the sound server's client thread that the open has just made.
    if (Realtime) {
        RaiseThreadToRealtime(kAudioThreadPriority, Counters.Realtime);
        RaiseSoundServerClientThreads(kAudioThreadPriority, Counters.Realtime);
    }
    Notify(Owner, input ? MM_WIM_OPEN : MM_WOM_OPEN, nullptr);
    auto lastProgress = std::chrono::steady_clock::now();
    uint64_t lastCount = 0;
    double untilNext = -1;  // until the next finished header is due; negative: none held
    for (;;) {
        if (Wakes == TPaWakeScheme::EveryFinish)
            WaitForWake(untilNext > 0 ? std::min(kEveryFinishWatchSeconds, untilNext)
                                      : kEveryFinishWatchSeconds);
        else if (untilNext > 0)
            WaitForWake(std::min(kWatchIntervalSeconds, untilNext));
        else
            WaitForFinished(kWatchIntervalSeconds);
        untilNext = DeliverDue();
        if (Quit.load())
            break;
        WatchForDeath(lastProgress, lastCount);
    }
    if (!Abandoned.load())
        Notify(Owner, input ? MM_WIM_CLOSE : MM_WOM_CLOSE, nullptr);
}

void TPortAudioStream::WatchForDeath(std::chrono::steady_clock::time_point& lastProgress,
                                     uint64_t& lastCount) {
    if (Dead.load()) {
        GiveUp();  // headers queued after the death come straight back
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const uint64_t count = CallbackCount.load(std::memory_order_relaxed);
    const bool waiting = Running.load() && Outstanding.load() > 0 && !Paused.load();
    if (count != lastCount || !waiting) {
        lastCount = count;
        lastProgress = now;
        return;
    }
    bool stopped;
    {
        std::lock_guard lock(StreamCalls);
        stopped = Running.load() && Pa_IsStreamActive(Stream) != 1;
    }
    // A sound server may take a while to serve a new stream for the first time.
    const auto limit = count == 0 ? kFirstCallbackLimit : kStallLimit;
    if (stopped || now - lastProgress > limit) {
        Dead.store(true);
        Counters.DeadStreams.fetch_add(1, std::memory_order_relaxed);
        StopStream();  // the callback has ended: its queues are ours now
        GiveUp();
    }
}

// Returns every header still in the stream's hands, in queue order, unfilled.
void TPortAudioStream::GiveUp() {
    TFinished finished{};
    while (Finished.Pop(finished)) Deliver(finished.Header);
    WAVEHDR* header = nullptr;
    if (Current) {
        Current->dwBytesRecorded = 0;
        Current->dwTime = 0;
        Deliver(Current);
        Current = nullptr;
    }
    while (Pending.Pop(header)) {
        header->dwBytesRecorded = 0;
        header->dwTime = 0;
        Deliver(header);
    }
}

}  // namespace quorvel
