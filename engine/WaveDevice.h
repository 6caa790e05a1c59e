#pragma once
// The wave layer: the operations the engine needs of an audio device, in the
// form of the classic multimedia wave interface (headers queued to a device and
// handed back one by one through a notification function).
//
// Implementations: the PortAudio device (engine/portaudio) and the simulated
// device (SimulatedWaveSystem.h) for tests.
//
// Guarantees every implementation gives:
// - device id -1 (WAVE_MAPPER) is the default device;
// - a format query opens nothing;
// - every queued header comes back exactly once, in queue order, through the
//   notification function, with dwUser unchanged, on a thread that is neither
//   the UI thread nor a real-time audio callback; the notification may
//   unprepare, prepare and queue further headers on the same device;
// - output written while paused starts together at Restart();
// - Close() is called only once every queued header is back; it returns only
//   after every notification of that device has returned, and the handle must
//   not be used afterwards.
// - a handle destroyed without Close() abandons the headers it still holds: the
//   device stops, and once the destructor has returned it sends no further
//   notification and touches none of those headers again.

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

using MMRESULT = uint32_t;

// Results, numbered like the platform's.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;

constexpr int WAVE_MAPPER = -1;

// Notification messages.
constexpr uint32_t MM_WOM_OPEN = 955;
constexpr uint32_t MM_WOM_CLOSE = 956;
constexpr uint32_t MM_WOM_DONE = 957;
constexpr uint32_t MM_WIM_OPEN = 958;
constexpr uint32_t MM_WIM_CLOSE = 959;
constexpr uint32_t MM_WIM_DATA = 960;

// Header flags.
constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;

struct WAVEHDR {
    char* lpData = nullptr;
    uint32_t dwBufferLength = 0;   // bytes to record or play
    uint32_t dwBytesRecorded = 0;  // bytes the device recorded (input)
    uintptr_t dwUser = 0;          // the slot index, returned unchanged
    uint32_t dwFlags = 0;
    uint32_t dwLoops = 0;
    // Set by the device when it hands the header back: the moment, in seconds on
    // the wave system's own monotonic clock (one clock for all its devices), at
    // which the header's last frame was recorded or is played; 0 when the device
    // cannot tell (a header returned unplayed). The moment the notification
    // arrives says little: hosts hand buffers back in bursts and late.
    double dwTime = 0;
};

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// WAVEFORMATEX with the extensible part; cbSize tells whether the latter counts.
struct TWaveFormat {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
    uint16_t wValidBitsPerSample = 0;
    uint32_t dwChannelMask = 0;
    uint16_t SubFormat = 0;  // WAVE_FORMAT_PCM or WAVE_FORMAT_IEEE_FLOAT for the extensible tag
};

class IWaveIn;
class IWaveOut;

// Notification functions: handle, message, instance data given at open, header.
using WaveInProc = void (*)(IWaveIn* handle, uint32_t message, void* instance, WAVEHDR* header);
using WaveOutProc = void (*)(IWaveOut* handle, uint32_t message, void* instance, WAVEHDR* header);

class IWaveIn {
public:
    virtual ~IWaveIn() = default;
    virtual MMRESULT PrepareHeader(WAVEHDR* header) = 0;
    virtual MMRESULT UnprepareHeader(WAVEHDR* header) = 0;
    virtual MMRESULT AddBuffer(WAVEHDR* header) = 0;
    virtual MMRESULT Start() = 0;
    virtual MMRESULT Close() = 0;
    // Whether this handle's stamps (WAVEHDR::dwTime) follow the device's sample
    // clock closely enough to measure its rate against another device's. A
    // sound server's are its own estimate of when a buffer meets the card,
    // smoothed: steady from buffer to buffer, yet running thousands of ppm off
    // the clock for tens of seconds after a start. Averaged over a second they
    // still tell the delay, but not the rate.
    virtual bool StampsFollowClock() const { return true; }
};

class IWaveOut {
public:
    virtual ~IWaveOut() = default;
    virtual MMRESULT PrepareHeader(WAVEHDR* header) = 0;
    virtual MMRESULT UnprepareHeader(WAVEHDR* header) = 0;
    virtual MMRESULT Write(WAVEHDR* header) = 0;
    virtual MMRESULT Pause() = 0;
    virtual MMRESULT Restart() = 0;
    virtual MMRESULT Close() = 0;
    // As IWaveIn's.
    virtual bool StampsFollowClock() const { return true; }
    // The wave system's clock now, the one its stamps (WAVEHDR::dwTime) lie
    // on, in seconds; 0 when the layer cannot tell. Asked between the open and
    // the close, on the thread that opens and closes.
    virtual double ClockNow() const { return 0.0; }
    // Frames the device has played as silence since the open because no
    // buffer was there when it needed one: a gap on air, after which every
    // buffer plays that much later. 0 where the layer cannot tell. Any thread.
    virtual uint64_t FramesPlayedDry() const { return 0; }
};

class IWaveSystem {
public:
    virtual ~IWaveSystem() = default;

    // Device counts without the default device.
    virtual uint32_t InGetNumDevs() = 0;
    virtual uint32_t OutGetNumDevs() = 0;
    // Product name of device id -1 .. count - 1; on failure the name is left
    // empty and a non-zero result returned.
    virtual MMRESULT InGetDevName(int id, std::string& name) = 0;
    virtual MMRESULT OutGetDevName(int id, std::string& name) = 0;
    // 0 when the device takes the format; opens nothing.
    virtual MMRESULT InQueryFormat(int id, const TWaveFormat& format) = 0;
    virtual MMRESULT OutQueryFormat(int id, const TWaveFormat& format) = 0;
    // Opens a device; on success `handle` holds it until it is closed and reset.
    virtual MMRESULT InOpen(std::unique_ptr<IWaveIn>& handle, int id, const TWaveFormat& format,
                            WaveInProc proc, void* instance) = 0;
    virtual MMRESULT OutOpen(std::unique_ptr<IWaveOut>& handle, int id,
                             const TWaveFormat& format, WaveOutProc proc, void* instance) = 0;
    // Looks for devices anew, so that a card plugged in since shows in the
    // counts and names; ids may then stand for other devices. Does nothing
    // while a device of this system is open, and where the lists are always
    // current.
    virtual void RescanDevices() {}
    // The frames of every buffer the engine will queue on the devices it opens
    // next. A layer that moves audio in periods of its own sizes them (and the
    // audio it keeps in hand) to fit, so that each buffer comes back in its
    // turn rather than several at once; the platform's own interface needs no
    // such hint.
    virtual void SetBufferFrames(uint32_t /*frames*/) {}
    // The layer's own words on its last format query or open of this direction,
    // when that call gave `result`: why it failed ("device not found", "the
    // sound server does not answer"), or, after a successful open, what the
    // way to the device does to the audio (a sound server that resamples it).
    // Empty when the layer has nothing to add; the numbered result stays what
    // the program tells first.
    virtual std::string ResultReason(bool /*input*/, MMRESULT /*result*/) const { return {}; }
    // Why the threads that feed and encode the streams could not have
    // real-time priority, in one line for the person; empty while they have it
    // (or the layer has no threads of its own). Any thread may ask.
    virtual std::string SchedulingNote() const { return {}; }
    // Why the layer itself did not start, in its own words ("PortAudio did not
    // start: ..."); it then has no devices. Empty when it runs.
    virtual std::string StartProblem() const { return {}; }
};

}  // namespace quorvel
