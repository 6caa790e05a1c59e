#pragma once
// The stream engine: two rings of 16 buffers between an input and an output
// wave device, started and stopped from the UI thread, driven by the devices'
// notifications, with the automatic restart after starvation.
//
// Threads: Start/Stop/StopTimerTimer/Button1Click/WriteToFileCheckBoxClick run
// on the UI thread; WaveInCallback/WaveOutCallback (and everything they call)
// on the devices' notification thread(s). Counters read by the service panel are
// relaxed atomics: one plain load or store each.
//
// NOTE: this is the public surface other parts of the program use. Private
// members and the implementation belong to engine/.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/DriftControl.h"
#include "engine/EngineHost.h"
#include "engine/OutputTiming.h"
#include "engine/WaveDevice.h"
#include "engine/WaveRing.h"

namespace quorvel {

class TRawCapture;

class TStreamEngine {
  public:
    TStreamEngine(IWaveSystem& waves, IEngineHost& host);
    // Stops a running stream (never restarting) before it goes.
    ~TStreamEngine();
    TStreamEngine(const TStreamEngine&) = delete;
    TStreamEngine& operator=(const TStreamEngine&) = delete;

    // --- UI thread ---------------------------------------------------------
    // The Start/Stop button: with the caption "Start", Rc := 0 and StartStream,
    // otherwise a user's stop (which also cancels a pending automatic restart).
    void PlayButtonClick();
    // True when both devices are running.
    bool StartStream();
    // Drains, closes both devices, releases the rings, closes the capture file;
    // restarts when the stop was caused by starvation. True once stopped.
    bool StopStream();
    // The window's close: like StopStream, but a pending automatic restart is
    // dropped and no start follows. True once stopped.
    bool StopForClose();
    // StopTimer's event, about 10 ms after the starvation rule fired.
    void StopTimerTimer();
    // The service panel's "Interupt": the next 100 input completions skip the pump.
    void Button1Click();
    // The service panel's "Write to file" check box.
    void WriteToFileCheckBoxClick(bool checked);

    const std::string& PlayButtonCaption() const;  // "Start" or "Stop", as last set
    // Whether a stream is on: the devices were opened by a Start and not yet
    // closed by a stop (the button then reads "Stop"). On the UI thread.
    bool Streaming() const { return streaming_; }

    // --- read anywhere (relaxed) ---------------------------------------------
    std::atomic<bool> FStopping{true};
    std::atomic<bool> FStopped{true};
    std::atomic<bool> FRestartPending{false};
    std::atomic<int32_t> FInQueued{0};
    std::atomic<int32_t> FOutQueued{0};

    std::atomic<int32_t> Rc{0};  // automatic restarts since the user pressed Start
    // Backlogs removed at once since the user pressed Start: each time whole
    // recorded input buffers were dropped at one point because the output had
    // fallen behind by more than a buffer (a gap or a stall, not clock drift).
    std::atomic<uint32_t> BacklogDrops{0};
    std::atomic<int32_t> PiC{0};        // input completions not yet taken by the pump
    std::atomic<int32_t> PoC{0};        // output completions not yet taken by the pump
    std::atomic<int32_t> SkipCount{0};  // input completions that skip the pump
    std::atomic<uint32_t> Sync{0};
    std::atomic<uint32_t> SCup{0};
    std::atomic<uint32_t> SCdown{0};
    std::atomic<uint32_t> AddBytes{0};
    std::atomic<uint32_t> InBLen{0};

    TWaveRing InRing;
    TWaveRing OutRing;

    // The service panel's four counter lines ("Rc: 0  Sync: 0  SCup: 0  SCdown: 0", ...).
    std::array<std::string, 4> CounterLines() const;

    // Notification functions given to the devices; instance is the engine.
    static void WaveInCallback(IWaveIn* handle, uint32_t message, void* instance, WAVEHDR* header);
    static void WaveOutCallback(IWaveOut* handle, uint32_t message, void* instance,
                                WAVEHDR* header);

    // --- additions for tests, the headless runner and the soaks -----------------
    // Totals since the engine was made (relaxed): input frames handed back by the
    // input device (dwBytesRecorded / 4), input frames the encoder consumed, and
    // buffer pairs the pump encoded. While a stream runs, the frames recorded
    // equal the frames consumed plus those of the recorded slots still waiting.
    std::atomic<uint64_t> TotalFramesRecorded{0};
    std::atomic<uint64_t> TotalFramesConsumed{0};
    std::atomic<uint64_t> TotalBuffersEncoded{0};
    // Input frames recorded and then dropped with a backlog (BacklogDrops): the
    // frames recorded equal those consumed, those dropped and those waiting.
    std::atomic<uint64_t> TotalFramesDropped{0};
    // Output buffers handed back since the engine was made.
    std::atomic<uint64_t> OutputBuffersDone{0};
    // The drift control's view, published after every pump run: whether the
    // delay has settled, the delay from a frame's recording to its playing
    // (seconds), and the input clock's rate against the output's (ppm).
    std::atomic<bool> DelayKnown{false};
    std::atomic<double> DelaySeconds{0};
    std::atomic<double> ClockRatioPpm{0};
    // UI thread: the encoder frame (its running count, RdsStageFrame) that
    // leaves the output `seconds` from now, from the output buffers' stamps and
    // the device's clock; false while the output has not told when its buffers
    // played, or cannot.
    bool FramePlayingIn(double seconds, int64_t& frame) const;

    // The encoder the pump calls (EncodeBlock unless replaced). UI thread, while stopped.
    using TBlockEncoderFn = void (*)(const int16_t* input, float* output, uint8_t kind,
                                     uint32_t step, uint32_t inputFrames);
    void SetBlockEncoder(TBlockEncoderFn encoder);
    // Where the rings' sample memory comes from (std::malloc unless replaced; it is
    // released with std::free; null means there is none). UI thread, while stopped.
    using TRingAllocatorFn = void* (*)(size_t bytes);
    void SetRingAllocator(TRingAllocatorFn allocator);

    // Whether capture is on: a capture file error on the notification thread
    // switches it off, and the window may want to untick its box.
    bool CaptureEnabled() const;
    // Whether "output.raw" is open now.
    bool CaptureOpen();

  private:
    bool BuildRings();  // false when the memory could not be had (message shown)
    void FreeRings();
    bool FailStart(const std::string& text);
    void RecoverFromStartError();
    bool RunStop(bool forClose);
    void AbandonDevices();
    void TearDown();
    void PrimeInput();
    void PrimeOutput();

    void InputDone(WAVEHDR* header);
    void OutputDone(WAVEHDR* header);
    void QueueFreeInputSlots();
    void QueueFilledOutputSlots();
    void QueueEncodedOutput();
    struct TQueueResult {
        MMRESULT Prepared = MMSYSERR_NOERROR;
        MMRESULT Queued = MMSYSERR_NOERROR;
    };
    TQueueResult QueueInputSlot(int32_t slot);
    TQueueResult QueueOutputSlot(int32_t slot, bool capture);
    void CaptureSlot(int32_t slot);
    void ApplyUnderrunRule();
    void ApplyStoppedRule();
    void Pump();
    void NoteOutputGaps();
    void TakeInput(int32_t slot);
    void DropInput(int32_t slot);
    void EncodeSlot(int32_t inputSlot, int32_t outputSlot);
    void DecideCorrection(int32_t slot, uint32_t& runChange);
    void PublishDrift();
    void SetStreaming(bool streaming);
    void CloseCapture();

    IWaveSystem& waves_;
    IEngineHost& host_;
    std::unique_ptr<IWaveIn> FWaveIn;
    std::unique_ptr<IWaveOut> FWaveOut;
    std::mutex InDoneLock;
    std::mutex OutDoneLock;
    std::mutex PumpLock;
    std::unique_ptr<TRawCapture> capture_;
    TDriftControl Drift;  // the pump's, under PumpLock; reset by BuildRings
    TOutputTiming outputTiming_;  // likewise
    bool MayDrop(TDriftControl::TInputFate fate);
    // The pump's: OutputBuffersDone at the last drop, and the drops a backlog
    // may still take without the output moving.
    uint64_t outputsAtLastDrop_ = 0;
    int32_t dropsInHand_ = 0;
    // The pump's: the output's FramesPlayedDry as last passed to the drift
    // control; 0 at every start (each start opens the output anew).
    uint64_t dryFramesSeen_ = 0;
    // The stream's SilentOutputSlots, set by BuildRings before the devices open.
    int32_t silentOutputSlots_ = kLeastSilentOutputSlots;
    TBlockEncoderFn encoder_;
    TRingAllocatorFn allocator_;
    bool streaming_ = false;
    std::string caption_{"Start"};

    // Set by the completion that fired the underrun rule, taken by StopTimerTimer:
    // a late timer event after a user's stop restarts nothing.
    std::atomic<bool> underrunStop_{false};
    // UI thread only. A user's Stop, the window's close or a failed start forbids
    // the automatic restart until the next start.
    bool restartVetoed_ = false;
    // UI thread only: while set, a drain that has seen no buffer come back for
    // too long gives the devices up (the stop after a failed start).
    bool abandonStuckDrain_ = false;
    // Set (under each handler's lock) when the devices are given up: their late
    // notifications change nothing. Cleared by the next start.
    std::atomic<bool> devicesAbandoned_{false};
    // UI thread only: each start gets a number; a stop remembers which stream it
    // tears down, so a stop nested in another's drain leaves nothing for the outer one.
    uint64_t streamNumber_ = 0;
    uint64_t tornDownNumber_ = 0;
};

}  // namespace quorvel
