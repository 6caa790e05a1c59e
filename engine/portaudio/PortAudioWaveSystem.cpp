/*
 * Presents the machine's PortAudio devices through the wave interface: it starts the library,
 * lists the two-channel devices of each direction, answers format queries and opens streams behind
 * handles. An id is an index into its direction's list, and queries and opens alike turn it into a
 * PortAudio index through PaDeviceOf. An open builds a shell around one stream, whose messages
 * come back through Forward to the caller's proc. An atomic count shared with the shells keeps a
 * rescan from restarting PortAudio under an open handle. Queries and opens also record a result
 * with its words, which ResultReason reads afterwards.
 */
#include "engine/portaudio/PortAudioWaveSystem.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <portaudio.h>
#include <unistd.h>

#include <cstring>

#include "engine/portaudio/DeviceNames.h"

namespace quorvel {

namespace {

constexpr const char* kDefaultDeviceName = "Wave mapper";

// Sends stderr to /dev/null while it lives.
class TStderrSilencer {
  public:
    // When inactive, Saved stays -1, which is also how the destructor knows there is nothing to
    // restore. The descriptor belongs to the whole process, so what other threads write to stderr
    // is hidden for the same span.
    explicit TStderrSilencer(bool active) {
        if (!active)
            return;
        // Text buffered before this point must reach the real stderr, not /dev/null.
        fflush(stderr);
        Saved = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        // Redirects only if the original was saved; otherwise stderr could not be brought back.
        if (Saved >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
    }
    ~TStderrSilencer() {
        if (Saved < 0)
            return;
        // Anything still buffered was written during the silence, so it is flushed before the real
        // stderr returns.
        fflush(stderr);
        dup2(Saved, STDERR_FILENO);
        close(Saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    TStderrSilencer(const TStderrSilencer&) = delete;
    TStderrSilencer& operator=(const TStderrSilencer&) = delete;

  private:
    int Saved = -1;
};

// ALSA loads its plugins (and through them the sound server's client library)
// while PortAudio looks for devices, and unloads them at Pa_Terminate. The
// caches they keep for the life of the process then lie in code that is gone,
// and a leak checker can no longer tell whose they are; loaded for good, they
// stay attributable (and a second start needs no new loading).
void KeepSoundPluginsLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            // RTLD_NOLOAD loads nothing new: it only finds the library already in the process, and
            // RTLD_NODELETE then marks it as never to be unloaded. The returned handle can be
            // dropped because the mark outlasts it.
            if (name && (std::strstr(name, "libasound_module_") || std::strstr(name, "libpulse")))
                dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero tells dl_iterate_phdr to go on to the next library.
            return 0;
        },
        nullptr);
}

// One handle's place in its system's count of open handles: taken at a
// successful open, given back at the close or, at the latest, once the
// handle's stream is gone.
class TOpenHandleCount {
  public:
    explicit TOpenHandleCount(std::atomic<int>& count) : Count(count) {}
    ~TOpenHandleCount() { Release(); }
    TOpenHandleCount(const TOpenHandleCount&) = delete;
    TOpenHandleCount& operator=(const TOpenHandleCount&) = delete;
    // Call once per successful open: the count goes up at each call, but Taken remembers only one
    // place to give back. Relaxed order is enough because the number guards no other data.
    void Take() {
        Count.fetch_add(1, std::memory_order_relaxed);
        Taken = true;
    }
    void Release() {
        // The flag makes a second Release harmless: a Close followed by the destructor subtracts
        // one, not two.
        if (Taken)
            Count.fetch_sub(1, std::memory_order_relaxed);
        Taken = false;
    }

  private:
    std::atomic<int>& Count;
    bool Taken = false;
};

// The handles the engine holds: thin shells over one stream each. What both
// directions share lives here; each direction adds its own calls below.
template <class TInterface, class TProc>
class TPortAudioShell : public TInterface {
  public:
    // Members are initialised in the order they are declared, not as listed here, so Proc,
    // Instance and FollowsClock are set before Stream receives the pointer to this shell.
    TPortAudioShell(TPortAudioStream::TDirection direction, TPaCounters& counters,
                    std::atomic<int>& openHandles, TProc proc, void* instance)
        : Proc(proc),
          Instance(instance),
          OpenCount(openHandles),
          Stream(direction, counters, &Forward, this) {}
    MMRESULT Open(int paDevice, const TPaStreamFormat& format, TPaWakeScheme wakes,
                  uint32_t bufferFrames, bool realtime) {
        Stream.SetRealtime(realtime);
        const MMRESULT result = Stream.Open(paDevice, format, wakes, bufferFrames);
        // A failed open takes no place in the count, so it cannot block a later rescan.
        if (result == MMSYSERR_NOERROR)
            OpenCount.Take();
        return result;
    }
    MMRESULT PrepareHeader(WAVEHDR* header) override { return Stream.Prepare(header); }
    MMRESULT UnprepareHeader(WAVEHDR* header) override { return Stream.Unprepare(header); }
    MMRESULT Close() override {
        const MMRESULT result = Stream.Close();
        // If the stream refuses to close, the handle still counts as open and RescanDevices keeps
        // leaving PortAudio alone.
        if (result == MMSYSERR_NOERROR)
            OpenCount.Release();
        return result;
    }
    bool StampsFollowClock() const override { return FollowsClock; }
    // A sound server's device: its stamps are the server's estimate.
    void SetStampsFollowClock(bool follows) { FollowsClock = follows; }

  private:
    // The stream knows only a plain pointer, which is the shell given to it in the constructor.
    // The client's proc gets the shell as its handle, not the stream; with a null proc the message
    // is dropped.
    static void Forward(void* self, uint32_t message, WAVEHDR* header) {
        auto* shell = static_cast<TPortAudioShell*>(self);
        if (shell->Proc)
            shell->Proc(shell, message, shell->Instance, header);
    }
    TProc Proc;
    void* Instance;
    TOpenHandleCount OpenCount;  // before Stream: released after it is gone
    bool FollowsClock = true;

  protected:
    TPortAudioStream Stream;  // last: its thread calls Forward until it is gone
};

class TPortAudioWaveIn final : public TPortAudioShell<IWaveIn, WaveInProc> {
  public:
    TPortAudioWaveIn(TPaCounters& counters, std::atomic<int>& openHandles, WaveInProc proc,
                     void* instance)
        : TPortAudioShell(TPortAudioStream::TDirection::Input, counters, openHandles, proc,
                          instance) {}
    MMRESULT AddBuffer(WAVEHDR* header) override { return Stream.Queue(header); }
    MMRESULT Start() override { return Stream.Run(); }
};

class TPortAudioWaveOut final : public TPortAudioShell<IWaveOut, WaveOutProc> {
  public:
    TPortAudioWaveOut(TPaCounters& counters, std::atomic<int>& openHandles, WaveOutProc proc,
                      void* instance)
        : TPortAudioShell(TPortAudioStream::TDirection::Output, counters, openHandles, proc,
                          instance) {}
    MMRESULT Write(WAVEHDR* header) override { return Stream.Queue(header); }
    MMRESULT Pause() override { return Stream.Pause(); }
    MMRESULT Restart() override { return Stream.Run(); }
    double ClockNow() const override { return Stream.StreamTime(); }
    uint64_t FramesPlayedDry() const override { return Stream.FramesPlayedDry(); }
};

}  // namespace

// A failed start does not throw: the object stays usable with empty lists, and InitResult and
// StartProblem tell of it.
TPortAudioWaveSystem::TPortAudioWaveSystem(bool quietInit) : QuietInit(quietInit) {
    Start();
}

void TPortAudioWaveSystem::Start() {
    PaError error;
    {
        // The inner block ends the silence right after Pa_Initialize, so later messages on stderr
        // show again.
        TStderrSilencer silence(QuietInit);
        error = Pa_Initialize();
    }
    if (error != paNoError) {
        InitErrorText = Pa_GetErrorText(error);
        return;
    }
    // Records that one Pa_Initialize succeeded and must be matched by one Pa_Terminate, in a
    // rescan or in the destructor.
    Initialized = true;
    // Drops the text of an earlier failed start once a rescan has succeeded.
    InitErrorText.clear();
    // Has to come after Pa_Initialize, which brings the plugins in, and before any Pa_Terminate,
    // which would let them go.
    KeepSoundPluginsLoaded();
    Inputs = Enumerate(true);
    Outputs = Enumerate(false);
}

void TPortAudioWaveSystem::RescanDevices() {
    // With a handle open the call does nothing, and the ids and lists stay valid as they were.
    if (OpenHandles.load(std::memory_order_relaxed) > 0)
        return;
    if (Initialized)
        Pa_Terminate();
    // Start returns early on failure without touching the flag or the lists, so both are reset
    // first; otherwise the old device indexes would survive a failed restart.
    Initialized = false;
    Inputs = {};
    Outputs = {};
    Start();
}

TPortAudioWaveSystem::~TPortAudioWaveSystem() {
    if (Initialized)
        Pa_Terminate();
}

// Builds three parallel vectors in which position n describes id n. Skipped devices make ids and
// PortAudio indexes differ: if device 0 is mono and devices 1 and 2 are stereo, PaIndex is {1, 2}
// and id 0 means device 1.
TPortAudioWaveSystem::TDirectionDevices TPortAudioWaveSystem::Enumerate(bool input) const {
    TDirectionDevices devices;
    std::vector<TDeviceLabel> labels;
    // PortAudio reports an error here as a negative number; the loop then does not run and the
    // list is empty.
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info)
            continue;
        const int channels = input ? info->maxInputChannels : info->maxOutputChannels;
        // A device with two inputs and no outputs is thus listed for input only.
        if (channels < 2)
            continue;
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        devices.PaIndex.push_back(i);
        labels.push_back({info->name ? info->name : "", api && api->name ? api->name : ""});
        devices.Paths.push_back(PathOfDevice(labels.back().Name, labels.back().HostApi));
    }
    // Done after the loop because telling names apart needs the whole set. NameOf indexes the
    // result by id, so it has to keep one name per label, in the same order.
    devices.Names = DistinctDeviceNames(labels);
    return devices;
}

// The -1 returned here covers three cases: PortAudio not started, no default device, and an id
// outside the list. FailureReason tells them apart again from Initialized and the id.
int TPortAudioWaveSystem::PaDeviceOf(const TDirectionDevices& devices, int id, bool input) const {
    if (!Initialized)
        return -1;
    if (id == WAVE_MAPPER) {
        const PaDeviceIndex device =
            input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        // The default comes straight from PortAudio and not from the list, so it may be a device
        // the list left out, such as a mono one.
        return device == paNoDevice ? -1 : device;
    }
    if (id < 0 || id >= static_cast<int>(devices.PaIndex.size()))
        return -1;
    return devices.PaIndex[id];
}

uint32_t TPortAudioWaveSystem::InGetNumDevs() {
    return static_cast<uint32_t>(Inputs.PaIndex.size());
}
uint32_t TPortAudioWaveSystem::OutGetNumDevs() {
    return static_cast<uint32_t>(Outputs.PaIndex.size());
}

MMRESULT TPortAudioWaveSystem::NameOf(const TDirectionDevices& devices, int id, std::string& name) {
    // Cleared first, so a bad id leaves an empty name and not the caller's old text.
    name.clear();
    if (id == WAVE_MAPPER) {
        name = kDefaultDeviceName;
        return MMSYSERR_NOERROR;
    }
    if (id < 0 || id >= static_cast<int>(devices.Names.size()))
        return MMSYSERR_BADDEVICEID;
    name = devices.Names[id];
    return MMSYSERR_NOERROR;
}

MMRESULT TPortAudioWaveSystem::InGetDevName(int id, std::string& name) {
    return NameOf(Inputs, id, name);
}
MMRESULT TPortAudioWaveSystem::OutGetDevName(int id, std::string& name) {
    return NameOf(Outputs, id, name);
}

MMRESULT TPortAudioWaveSystem::Query(const TDirectionDevices& devices, int id,
                                     const TWaveFormat& format, bool input) const {
    const int paDevice = PaDeviceOf(devices, id, input);
    if (paDevice < 0) {
        Remember(input, MMSYSERR_BADDEVICEID, FailureReason(paDevice, id, input, paNoError));
        return MMSYSERR_BADDEVICEID;
    }
    // Forgets the words of an earlier failure. If StreamFormatOf then rejects the format, the
    // WAVERR_BADFORMAT returned below does not match this stored result, and ResultReason gives an
    // empty text.
    Remember(input, MMSYSERR_NOERROR, {});
    const auto streamFormat = StreamFormatOf(format);
    if (!streamFormat)
        return WAVERR_BADFORMAT;
    const PaStreamParameters params = TPortAudioStream::Parameters(
        paDevice, *streamFormat,
        input ? TPortAudioStream::TDirection::Input : TPortAudioStream::TDirection::Output,
        BufferFrames);
    // PortAudio takes a null pointer for the direction that is not used, so the question concerns
    // one direction alone.
    const PaError answer = Pa_IsFormatSupported(
        input ? &params : nullptr, input ? nullptr : &params, streamFormat->SampleRate);
    if (answer == paFormatIsSupported)
        return MMSYSERR_NOERROR;
    Remember(input, WAVERR_BADFORMAT, FailureReason(paDevice, id, input, answer));
    return WAVERR_BADFORMAT;
}

MMRESULT TPortAudioWaveSystem::InQueryFormat(int id, const TWaveFormat& format) {
    return Query(Inputs, id, format, true);
}
MMRESULT TPortAudioWaveSystem::OutQueryFormat(int id, const TWaveFormat& format) {
    return Query(Outputs, id, format, false);
}

// Opens a device of either direction into its handle type.
template <typename TShell, typename THandle, typename TProc>
MMRESULT TPortAudioWaveSystem::Open(std::unique_ptr<THandle>& handle,
                                    const TDirectionDevices& devices, bool input, int id,
                                    const TWaveFormat& format, TProc proc, void* instance) {
    const int paDevice = PaDeviceOf(devices, id, input);
    if (paDevice < 0) {
        Remember(input, MMSYSERR_BADDEVICEID, FailureReason(paDevice, id, input, paNoError));
        return MMSYSERR_BADDEVICEID;
    }
    Remember(input, MMSYSERR_NOERROR, {});
    const auto streamFormat = StreamFormatOf(format);
    if (!streamFormat)
        return WAVERR_BADFORMAT;
    // Owned locally until the open succeeds: on failure the shell and its stream are destroyed on
    // return, and the caller's handle is left untouched.
    auto device = std::make_unique<TShell>(DeviceCounters, OpenHandles, proc, instance);
    const MMRESULT result = device->Open(paDevice, *streamFormat, WakeScheme, BufferFrames,
                                         RealtimeScheduling);
    if (result == MMSYSERR_NOERROR) {
        // Set before the caller receives the handle, so StampsFollowClock answers correctly from
        // its first use.
        device->SetStampsFollowClock(PathOfPaDevice(paDevice).Kind != TDeviceKind::SoundServer);
        handle = std::move(device);
        // A success can carry words too: asking ResultReason for MMSYSERR_NOERROR afterwards
        // returns the resampling warning, or nothing if there is none.
        Remember(input, result, PathWarning(paDevice, input));
        return result;
    }
    // The stream keeps PortAudio's error to itself: the same question as a
    // format query tells what the device says now.
    std::string reason;
    if (result == MMSYSERR_ALLOCATED) {
        reason = "the device is in use by another program";
    } else {
        const PaStreamParameters params = TPortAudioStream::Parameters(
            paDevice, *streamFormat,
            input ? TPortAudioStream::TDirection::Input : TPortAudioStream::TDirection::Output,
            BufferFrames);
        // The device may now accept the format although the open failed. That answer is zero, the
        // same as paNoError, so unless the sound server explains the failure the remembered words
        // are empty.
        const PaError answer = Pa_IsFormatSupported(input ? &params : nullptr,
                                                    input ? nullptr : &params,
                                                    streamFormat->SampleRate);
        reason = FailureReason(paDevice, id, input, answer);
    }
    Remember(input, result, reason);
    return result;
}

MMRESULT TPortAudioWaveSystem::InOpen(std::unique_ptr<IWaveIn>& handle, int id,
                                      const TWaveFormat& format, WaveInProc proc, void* instance) {
    return Open<TPortAudioWaveIn>(handle, Inputs, true, id, format, proc, instance);
}

MMRESULT TPortAudioWaveSystem::OutOpen(std::unique_ptr<IWaveOut>& handle, int id,
                                       const TWaveFormat& format, WaveOutProc proc,
                                       void* instance) {
    return Open<TPortAudioWaveOut>(handle, Outputs, false, id, format, proc, instance);
}

// The default takes entry 0, so entry n + 1 is id n: the first listed device, id 0, stands at
// entry 1.
std::vector<std::string> TPortAudioWaveSystem::ListOf(const TDirectionDevices& devices) {
    std::vector<std::string> list{kDefaultDeviceName};
    list.insert(list.end(), devices.Names.begin(), devices.Names.end());
    return list;
}

std::vector<TDevicePath> TPortAudioWaveSystem::PathsOf(const TDirectionDevices& devices,
                                                      bool input) const {
    const int defaultDevice = PaDeviceOf(devices, WAVE_MAPPER, input);
    // Without a default device an empty path still fills entry 0; leaving it out would shift each
    // path against the names of ListOf.
    std::vector<TDevicePath> paths{defaultDevice < 0 ? TDevicePath{}
                                                     : PathOfPaDevice(defaultDevice)};
    paths.insert(paths.end(), devices.Paths.begin(), devices.Paths.end());
    return paths;
}

std::vector<TDevicePath> TPortAudioWaveSystem::InputPaths() const {
    return PathsOf(Inputs, true);
}

std::vector<TDevicePath> TPortAudioWaveSystem::OutputPaths() const {
    return PathsOf(Outputs, false);
}

TDevicePath TPortAudioWaveSystem::PathOfPaDevice(int paDevice) const {
    const PaDeviceInfo* info = Initialized ? Pa_GetDeviceInfo(paDevice) : nullptr;
    if (!info)
        return {};
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    return PathOfDevice(info->name ? info->name : "", api && api->name ? api->name : "");
}

void TPortAudioWaveSystem::Remember(bool input, MMRESULT result, std::string reason) const {
    // Const queries can write here because LastReason is mutable. Each direction has its own slot,
    // so an output open does not wipe the input's words.
    LastReason[input ? 1 : 0] = {result, std::move(reason)};
}

std::string TPortAudioWaveSystem::ResultReason(bool input, MMRESULT result) const {
    const TReason& last = LastReason[input ? 1 : 0];
    // Words are handed out only for the result they were stored with, so a caller asking about a
    // different result does not get an unrelated explanation.
    return last.Result == result ? last.Words : std::string();
}

// A sound server's device fails alike whether the server is gone or lacks the
// sink: the server is asked which (only on a failure, never for a card).
std::string TPortAudioWaveSystem::FailureReason(int paDevice, int id, bool input,
                                                PaError error) const {
    // The order of the checks matters: without a started library there is no device to look up,
    // and without a device there is no path to ask about.
    if (!Initialized)
        return "PortAudio did not start" + (InitErrorText.empty() ? "" : ": " + InitErrorText);
    if (paDevice < 0)
        return id == WAVE_MAPPER ? "no default device" : "device not found";
    const TDevicePath path = PathOfPaDevice(paDevice);
    if (path.Kind == TDeviceKind::SoundServer) {
        const auto answers = SoundServerAnswers();
        // Both server answers are optional. Only a definite no is reported; when the server could
        // not be asked, the PortAudio error below decides.
        if (answers && !*answers)
            return "the sound server does not answer";
        const auto listed = SoundServerHasNode(path, input);
        if (listed && !*listed)
            return std::string("the sound server has no ") + (input ? "source" : "sink") + " \"" +
                   path.Node + "\"";
    }
    switch (error) {
        case paNoError:
            return {};
        case paDeviceUnavailable:
            return "the device is in use or gone";
        case paInvalidSampleRate:
            return "the device does not run at 192000 Hz";
        case paInvalidChannelCount:
            return "the device has no two channels";
        case paSampleFormatNotSupported:
            return "the device does not take the sample format";
        case paUnanticipatedHostError: {
            const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
            // A missing or empty host text falls through to PortAudio's general wording at the
            // end.
            if (host && host->errorText && *host->errorText)
                return std::string("the sound system says: ") + host->errorText;
            break;
        }
        default:
            break;
    }
    return Pa_GetErrorText(error);
}

// The sound server takes any rate and converts it to its sink's (source's)
// own: below 192000 Hz nothing above half that rate survives.
std::string TPortAudioWaveSystem::PathWarning(int paDevice, bool input) const {
    const TDevicePath path = PathOfPaDevice(paDevice);
    if (path.Kind != TDeviceKind::SoundServer)
        return {};
    const auto rate = SoundServerRate(path, input);
    // An unknown rate gives no warning, and neither does exactly 192000 Hz, where nothing is lost
    // to resampling.
    if (!rate || *rate >= 192000)
        return {};
    const std::string node =
        path.Node.empty() ? std::string(input ? "default source" : "default sink")
                          : std::string(input ? "source" : "sink") + " \"" + path.Node + "\"";
    const std::string hz = std::to_string(*rate) + " Hz";
    // For a source at 48000 Hz the text says that there is nothing above 24000 Hz, half the rate.
    if (input)
        return "the input comes from the " + path.Server + " " + node + ", which runs at " + hz +
               ": the audio is resampled to 192000 Hz and has nothing above " +
               std::to_string(*rate / 2) + " Hz";
    return "the output goes into the " + path.Server + " " + node + ", which runs at " + hz +
           " and resamples the 192000 Hz multiplex: the 38 kHz subcarrier and the 57 kHz RDS "
           "never reach the transmitter";
}

std::vector<std::string> TPortAudioWaveSystem::InputList() {
    return ListOf(Inputs);
}

std::vector<std::string> TPortAudioWaveSystem::OutputList() {
    return ListOf(Outputs);
}

}  // namespace quorvel
