#include "tools/encode/AudioSource.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include "tools/encode/EncodeError.h"
#include "tools/encode/Resampler.h"
#include "tools/encode/SampleConversion.h"

namespace quorvel {

namespace {

// Frames at 192000 Hz that one read may produce. The file is read in as many
// of its own frames as make about this many, so that memory and the time
// between two looks at Ctrl-C stay the same whatever the file's rate.
constexpr size_t kChunkOutputFrames = 16384;

// Opens the file ourselves so that a missing, unreadable or empty file and a
// folder get a plain message before libsndfile judges the contents.
int OpenReadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EncodeError("cannot open '" + path + "': " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw EncodeError("'" + path + "' is a folder, not an audio file");
    }
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        ::close(fd);
        throw EncodeError("'" + path + "' is empty");
    }
    return fd;
}

int64_t FramesAtEncodeRate(int64_t frames, int rate) {
    return (frames * kEncodeRate + rate / 2) / rate;
}

size_t ChunkFramesAt(int rate) {
    const size_t frames =
        (kChunkOutputFrames * static_cast<size_t>(rate) + kEncodeRate - 1) / kEncodeRate;
    return std::clamp<size_t>(frames, 1, kChunkOutputFrames);
}

// libsndfile reads a file whose data chunk announces more bytes than the file
// holds as far as it goes; its log of the header then shows the chunk as
// "data : 4000 (should be 3600)" (WAV, CAF, ...) or "SSND : ..." (AIFF). A
// length of 0xFFFFFFFF is the usual mark of a file written as a stream,
// whose length was never filled in: no sign of a cut.
bool HeaderAnnouncesMoreThanTheFile(SNDFILE* file) {
    char log[16384] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t name = line.find_first_not_of(' ');
        if (name == std::string::npos ||
            (line.compare(name, 7, "data : ") != 0 && line.compare(name, 7, "SSND : ") != 0))
            continue;
        unsigned long long announced = 0, present = 0;
        if (std::sscanf(line.c_str() + name + 7, "%llu (should be %llu)", &announced, &present) ==
                2 &&
            announced > present && announced != 0xFFFFFFFFull)
            return true;
    }
    return false;
}

}  // namespace

struct AudioSource::Impl {
    std::string Path;
    SNDFILE* File = nullptr;
    SF_INFO Info{};
    std::unique_ptr<Resampler> Converter;  // null when the file is at 192000 Hz

    size_t ChunkFrames = kChunkOutputFrames;  // file frames per read
    std::vector<double> ReadBuffer;
    std::vector<double> Pending;  // frames at 192000 Hz, file's channel count
    size_t PendingHead = 0;       // first sample of Pending not yet handed out

    int64_t SourceFramesRead = 0;
    int64_t Delivered = 0;
    bool CutShort = false;
    int64_t NonFiniteSamples = 0;
    bool InputEnded = false;
    bool Flushed = false;
    std::optional<int64_t> Total;  // known once the input has ended

    ~Impl() {
        if (File != nullptr)
            sf_close(File);
    }

    size_t PendingFrames() const { return (Pending.size() - PendingHead) / Info.channels; }
    bool Drained() const { return InputEnded && (Converter == nullptr || Flushed); }

    void Refill() {
        Pending.clear();
        PendingHead = 0;
        if (!InputEnded) {
            ReadChunk();
        } else if (Converter != nullptr && !Flushed) {
            Converter->Flush(Pending);
            Flushed = true;
        }
    }

    void ReadChunk() {
        const sf_count_t got = sf_readf_double(File, ReadBuffer.data(), ChunkFrames);
        if (got < 0 || sf_error(File) != SF_ERR_NO_ERROR) {
            throw EncodeError("cannot read '" + Path + "': " + sf_strerror(File));
        }
        if (got == 0) {
            InputEnded = true;
            // Fewer frames than the header counted: the file ends early.
            if (Info.frames > 0 && Info.frames != SF_COUNT_MAX && SourceFramesRead < Info.frames)
                CutShort = true;
            Total = Converter == nullptr ? SourceFramesRead
                                         : FramesAtEncodeRate(SourceFramesRead, Info.samplerate);
            return;
        }
        SourceFramesRead += got;
        CountNonFinite(static_cast<size_t>(got) * Info.channels);
        if (Converter == nullptr) {
            Pending.assign(ReadBuffer.begin(), ReadBuffer.begin() + got * Info.channels);
        } else {
            Converter->Process(ReadBuffer.data(), static_cast<size_t>(got), Pending);
        }
    }

    // NaN and infinity have no 16-bit sample: they are encoded as silence and
    // full scale (ToPcm16), and the user is told once that the file holds them.
    void CountNonFinite(size_t samples) {
        for (size_t i = 0; i < samples; ++i) {
            if (!std::isfinite(ReadBuffer[i]))
                ++NonFiniteSamples;
        }
    }

    void TakePending(int16_t* stereo, size_t frames) {
        const double* from = Pending.data() + PendingHead;
        const bool mono = Info.channels == 1;
        for (size_t i = 0; i < frames; ++i) {
            const double left = from[0];
            const double right = mono ? left : from[1];
            stereo[2 * i] = ToPcm16(left);
            stereo[2 * i + 1] = ToPcm16(right);
            from += Info.channels;
        }
        PendingHead += frames * Info.channels;
    }
};

AudioSource::AudioSource(const std::string& path) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.Path = path;
    const int fd = OpenReadable(path);
    s.File = sf_open_fd(fd, SFM_READ, &s.Info, SF_TRUE);
    if (s.File == nullptr) {
        throw EncodeError("'" + path + "' is not an audio file that can be read (" +
                          sf_strerror(nullptr) + ")");
    }
    if (s.Info.channels < 1 || s.Info.channels > 2) {
        throw EncodeError("'" + path + "' has " + std::to_string(s.Info.channels) +
                          " channels; only mono and stereo files can be encoded");
    }
    if (s.Info.samplerate <= 0) {
        throw EncodeError("'" + path + "' has no valid sample rate");
    }
    if (s.Info.samplerate < kLowestInputRate) {
        throw EncodeError("'" + path + "' has a sample rate of " +
                          std::to_string(s.Info.samplerate) + " Hz; rates below " +
                          std::to_string(kLowestInputRate) + " Hz are no audio to encode");
    }
    if (s.Info.frames == 0) {
        throw EncodeError("'" + path + "' holds no audio");
    }
    // Values from integer formats arrive as x / 2^(bits-1), those from float
    // formats as stored; both are turned into 16-bit samples the same way.
    sf_command(s.File, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    s.CutShort = HeaderAnnouncesMoreThanTheFile(s.File);
    s.ChunkFrames = ChunkFramesAt(s.Info.samplerate);
    s.ReadBuffer.resize(s.ChunkFrames * s.Info.channels);
    if (s.Info.samplerate != kEncodeRate) {
        s.Converter = std::make_unique<Resampler>(s.Info.samplerate, kEncodeRate, s.Info.channels);
    }
}

AudioSource::~AudioSource() = default;

const std::string& AudioSource::Path() const {
    return impl_->Path;
}
int AudioSource::Channels() const {
    return impl_->Info.channels;
}
int AudioSource::SampleRate() const {
    return impl_->Info.samplerate;
}

bool AudioSource::CutShort() const {
    return impl_->CutShort;
}

int64_t AudioSource::NonFiniteSamples() const {
    return impl_->NonFiniteSamples;
}

int64_t AudioSource::AnnouncedFrames() const {
    const SF_INFO& info = impl_->Info;
    if (info.frames <= 0 || info.frames == SF_COUNT_MAX)
        return 0;
    return FramesAtEncodeRate(info.frames, info.samplerate);
}

size_t AudioSource::Read(int16_t* stereo, size_t frames) {
    Impl& s = *impl_;
    size_t written = 0;
    while (written < frames) {
        if (s.PendingFrames() == 0 && !s.Drained())
            s.Refill();
        size_t room = frames - written;
        if (s.Total) {
            const int64_t left = std::max<int64_t>(0, *s.Total - s.Delivered);
            room = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(room), left));
        }
        if (room == 0)
            break;

        size_t take = 0;
        if (s.PendingFrames() > 0) {
            take = std::min(room, s.PendingFrames());
            s.TakePending(stereo + 2 * written, take);
        } else if (s.Drained()) {
            // The resampler gave a frame or two less than the input's length: silence.
            take = room;
            std::fill_n(stereo + 2 * written, 2 * take, int16_t{0});
        }
        written += take;
        s.Delivered += static_cast<int64_t>(take);
    }
    return written;
}

}  // namespace quorvel
