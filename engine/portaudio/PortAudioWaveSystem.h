#pragma once
// The wave layer over PortAudio: the real sound devices of the machine.
//
// Device lists: every PortAudio device that can record (play) two channels is
// an input (output) device, in PortAudio's order; id -1 is PortAudio's default
// device of that direction and is named "Wave mapper". PortAudio enumerates
// only when it starts: this object starts it when it is made and again at
// every RescanDevices() while none of its devices is open, so that a card
// plugged in since is seen. A device that disappears fails to open or dies
// during its stream (see PortAudioStream.h), never hangs.
//
// Every handle must be closed (or dropped) before this object goes.

#include <atomic>
#include <string>
#include <vector>

#include "engine/WaveDevice.h"
#include "engine/portaudio/DevicePath.h"
#include "engine/portaudio/PortAudioStream.h"

namespace quorvel {

class TPortAudioWaveSystem final : public IWaveSystem {
  public:
    // quietInit: hides the lines the sound libraries print on stderr while
    // PortAudio looks for devices (ALSA's and JACK's complaints about absent
    // cards and servers).
    explicit TPortAudioWaveSystem(bool quietInit = true);
    ~TPortAudioWaveSystem() override;
    TPortAudioWaveSystem(const TPortAudioWaveSystem&) = delete;
    TPortAudioWaveSystem& operator=(const TPortAudioWaveSystem&) = delete;

    // 0 when PortAudio started; otherwise there are no devices.
    MMRESULT InitResult() const { return Initialized ? MMSYSERR_NOERROR : MMSYSERR_ERROR; }
    // PortAudio's error text when it did not start.
    const std::string& InitError() const { return InitErrorText; }
    std::string StartProblem() const override {
        return Initialized ? std::string() : "PortAudio did not start: " + InitErrorText;
    }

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
    // Restarts PortAudio, which enumerates the devices afresh; not while a
    // handle of this system is open (PortAudio's restart would end its stream).
    // PortAudio counts its starts per process: while another system object
    // lives, the restart is none and the lists stay as they were.
    void RescanDevices() override;
    // Streams opened from now on size their latency and callbacks to it.
    void SetBufferFrames(uint32_t frames) override { BufferFrames = frames; }
    // Why the last query or open of a direction failed, in words; after an
    // open of a device whose sound server runs below 192000 Hz, that it
    // resamples the stream. Asks the sound server (DevicePath.h) only then.
    std::string ResultReason(bool input, MMRESULT result) const override;

    // Whether the streams opened from now on ask for real-time priority for
    // their notification threads: on unless turned off (to measure what it
    // brings).
    void SetRealtimeScheduling(bool on) { RealtimeScheduling = on; }

    // How the streams opened from now on wake their notification threads
    // (PortAudioStream.h); the default is the one to use.
    void SetWakeScheme(TPaWakeScheme wakes) { WakeScheme = wakes; }

    std::string SchedulingNote() const override { return RealtimeRefusal(DeviceCounters.Realtime); }

    // Frames the devices could not move, over every stream of this system.
    const TPaCounters& Counters() const { return DeviceCounters; }

    // The entry texts as the window's lists show them: entry 0 "Wave mapper".
    std::vector<std::string> InputList();
    std::vector<std::string> OutputList();
    // Where each entry of those lists leads (entry 0: the default device's path).
    std::vector<TDevicePath> InputPaths() const;
    std::vector<TDevicePath> OutputPaths() const;

  private:
    // Starts PortAudio and lists its devices.
    void Start();
    struct TDirectionDevices {
        std::vector<int> PaIndex;  // PortAudio device of id 0, 1, ...
        std::vector<std::string> Names;
        std::vector<TDevicePath> Paths;
    };
    TDirectionDevices Enumerate(bool input) const;
    // PortAudio's device for an id of the list, or -1 for a bad id.
    int PaDeviceOf(const TDirectionDevices& devices, int id, bool input) const;
    MMRESULT Query(const TDirectionDevices& devices, int id, const TWaveFormat& format,
                   bool input) const;
    static MMRESULT NameOf(const TDirectionDevices& devices, int id, std::string& name);
    static std::vector<std::string> ListOf(const TDirectionDevices& devices);
    std::vector<TDevicePath> PathsOf(const TDirectionDevices& devices, bool input) const;
    // The path of a PortAudio device, listed or not (the default device).
    TDevicePath PathOfPaDevice(int paDevice) const;
    // Words for a query's or an open's failure on a PortAudio device (-1: none).
    std::string FailureReason(int paDevice, int id, bool input, PaError error) const;
    // Words for an open that worked on a path that spoils the multiplex.
    std::string PathWarning(int paDevice, bool input) const;
    void Remember(bool input, MMRESULT result, std::string reason) const;
    template <typename TShell, typename THandle, typename TProc>
    MMRESULT Open(std::unique_ptr<THandle>& handle, const TDirectionDevices& devices, bool input,
                  int id, const TWaveFormat& format, TProc proc, void* instance);

    const bool QuietInit;
    bool Initialized = false;
    // Handles opened and not yet closed or dropped (opened and closed on the
    // UI thread, read there by a rescan).
    std::atomic<int> OpenHandles{0};
    std::string InitErrorText;
    TDirectionDevices Inputs, Outputs;
    TPaCounters DeviceCounters;
    TPaWakeScheme WakeScheme = TPaWakeScheme::PerBuffer;
    uint32_t BufferFrames = 0;  // 0: the default latency and callbacks
    bool RealtimeScheduling = true;
    // Per direction (0 output, 1 input): the last query's or open's result and
    // its words. Set and read on the thread that opens the devices.
    struct TReason {
        MMRESULT Result = MMSYSERR_NOERROR;
        std::string Words;
    };
    mutable TReason LastReason[2];
};

}  // namespace quorvel
