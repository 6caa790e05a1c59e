/*
 * Writes each buffer it is given straight to a file descriptor, opened on the first append. An
 * error turns capture off and closes the file, so enabling it again starts an empty file.
 */
#include "engine/RawCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

namespace {
constexpr const char* kCaptureFileName = "output.raw";
}

TRawCapture::~TRawCapture() {
    Close();
}

int TRawCapture::Append(const char* data, uint32_t bytes) {
    if (!Enabled())
        return 0;
    if (fd_ < 0) {
        // Plain descriptors: no buffer of our own to allocate on the notification thread.
        fd_ = ::open(kCaptureFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0)
            return Fail(errno);
    }
    // write may take only part of the data; the loop goes on from the first byte not yet written.
    while (bytes > 0) {
        const ssize_t written = ::write(fd_, data, bytes);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (written == 0)
            return Fail(EIO);
        data += written;
        bytes -= static_cast<uint32_t>(written);
    }
    return 0;
}

int TRawCapture::Close() {
    if (fd_ < 0)
        return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
}

int TRawCapture::Fail(int error) {
    // The error number came in by value, so closing the file cannot overwrite it.
    SetEnabled(false);
    Close();
    return error;
}

}  // namespace quorvel
