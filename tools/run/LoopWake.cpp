#include "tools/run/LoopWake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <stdexcept>

namespace quorvel {

namespace {

// The descriptor signal handlers write to; -1 when none.
volatile std::sig_atomic_t SignalFd = -1;

void WakeFd(int fd) {
    const uint64_t one = 1;
    // A full counter (never, in practice) is a pending wake-up already.
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

}  // namespace

TLoopWake::TLoopWake() : Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (Fd < 0)
        throw std::runtime_error("no eventfd for the main loop");
}

TLoopWake::~TLoopWake() {
    if (SignalFd == Fd)
        SignalFd = -1;
    ::close(Fd);
}

void TLoopWake::Wake() const {
    WakeFd(Fd);
}

bool TLoopWake::Sleep(double seconds) const {
    pollfd waiting{Fd, POLLIN, 0};
    return Wait(&waiting, 1, seconds);
}

bool TLoopWake::Sleep(double seconds, std::vector<pollfd>& also) const {
    also.insert(also.begin(), pollfd{Fd, POLLIN, 0});
    return Wait(also.data(), also.size(), seconds);
}

// fds[0] is the wake-up's own.
bool TLoopWake::Wait(pollfd* fds, size_t count, double seconds) const {
    // Rounded up: a sleep that ends a little before its due moment would only
    // come round again at once.
    const int timeout =
        seconds <= 0 ? 0 : static_cast<int>(std::min(std::ceil(seconds * 1000), 3.6e6));
    const int ready = ::poll(fds, count, timeout);
    if (ready <= 0)
        return ready < 0 && errno == EINTR;  // a signal's handler ran: it has news
    if (!(fds[0].revents & POLLIN))
        return false;
    uint64_t wakeUps = 0;
    [[maybe_unused]] const ssize_t read = ::read(Fd, &wakeUps, sizeof wakeUps);
    return true;
}

void TLoopWake::WakeOnSignals() {
    SignalFd = Fd;
}

void TLoopWake::WakeFromSignal() {
    const int fd = SignalFd;
    if (fd >= 0)
        WakeFd(fd);
}

}  // namespace quorvel
