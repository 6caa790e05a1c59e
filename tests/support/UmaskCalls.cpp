#include "tests/support/UmaskCalls.h"

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> calls{0};

}  // namespace

// Takes the C library's place for the whole executable and does what it does.
extern "C" mode_t umask(mode_t mask) noexcept {
    calls.fetch_add(1);
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace quorvel::test {

int UmaskCalls() {
    return calls.load();
}

}  // namespace quorvel::test
