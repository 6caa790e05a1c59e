#include "tools/encode/MpxWriter.h"

#include <sndfile.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/encode/AudioSource.h"
#include "tools/encode/EncodeError.h"

namespace quorvel {

namespace {

// Frames of 8 bytes that a WAV header's 32-bit sizes can describe, with room to spare.
constexpr int64_t kWavFrameLimit = (int64_t{1} << 32) / 8 - 65536;

void WriteAll(int fd, const unsigned char* bytes, size_t size, const std::string& name) {
    while (size > 0) {
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            throw EncodeError("cannot write '" + name +
                              "': " + std::strerror(done < 0 ? errno : EIO));
        }
        bytes += done;
        size -= static_cast<size_t>(done);
    }
}

}  // namespace

struct MpxWriter::Impl {
    int Fd;
    OutputFormat Format;
    std::string Name;
    SNDFILE* File = nullptr;        // WAV output only
    std::vector<uint32_t> Swapped;  // raw output on a big-endian host only

    void Fail(const char* what) const {
        throw EncodeError(std::string("cannot ") + what + " '" + Name + "': " + sf_strerror(File));
    }

    void WriteRaw(const float* frames, size_t count) {
        const size_t values = 2 * count;
        if constexpr (std::endian::native == std::endian::little) {
            WriteAll(Fd, reinterpret_cast<const unsigned char*>(frames), values * sizeof(float),
                     Name);
        } else {
            Swapped.resize(values);
            for (size_t i = 0; i < values; ++i) {
                uint32_t bits = std::bit_cast<uint32_t>(frames[i]);
                Swapped[i] = (bits >> 24) | ((bits >> 8) & 0xff00u) | ((bits << 8) & 0xff0000u) |
                             (bits << 24);
            }
            WriteAll(Fd, reinterpret_cast<const unsigned char*>(Swapped.data()),
                     values * sizeof(uint32_t), Name);
        }
    }
};

MpxWriter::MpxWriter(int fd, OutputFormat format, const std::string& name, int64_t expectedFrames)
    : impl_(std::make_unique<Impl>()) {
    impl_->Fd = fd;
    impl_->Format = format;
    impl_->Name = name;
    if (format != OutputFormat::Wav)
        return;

    SF_INFO info{};
    info.samplerate = kEncodeRate;
    info.channels = 2;
    // An hour of MPX is 5.5 GB, beyond what a WAV header can describe. Such
    // outputs (and those of unknown length) are RF64, which falls back to a WAV
    // file should it stay below 4 GiB; everything else is a plain float WAV,
    // which every tool reads.
    const bool fitsWav = expectedFrames > 0 && expectedFrames < kWavFrameLimit;
    info.format = (fitsWav ? SF_FORMAT_WAV : SF_FORMAT_RF64) | SF_FORMAT_FLOAT;
    impl_->File = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (impl_->File == nullptr)
        impl_->Fail("create");
    if (!fitsWav)
        sf_command(impl_->File, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    sf_command(impl_->File, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

MpxWriter::~MpxWriter() {
    if (impl_->File != nullptr)
        sf_close(impl_->File);
}

void MpxWriter::Write(const float* frames, size_t count) {
    if (impl_->Format == OutputFormat::Raw) {
        impl_->WriteRaw(frames, count);
        return;
    }
    const sf_count_t wanted = static_cast<sf_count_t>(count);
    if (sf_writef_float(impl_->File, frames, wanted) != wanted)
        impl_->Fail("write");
}

void MpxWriter::Finish() {
    if (impl_->File == nullptr)
        return;
    SNDFILE* file = impl_->File;
    impl_->File = nullptr;
    const int error = sf_close(file);
    if (error != SF_ERR_NO_ERROR) {
        throw EncodeError("cannot write '" + impl_->Name + "': " + sf_error_number(error));
    }
}

}  // namespace quorvel
