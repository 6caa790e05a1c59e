#include "signal/StreamClockTime.h"

#include <chrono>
#include <ctime>
#include <optional>

#include "signal/RdsParams.h"

namespace quorvel {

namespace {

constexpr int64_t kNanoseconds = 1000000000;

int LocalOffsetAt(std::time_t utc) {
    std::tm local{};
    localtime_r(&utc, &local);
    return static_cast<int>(local.tm_gmtoff);
}

void Publish(int64_t utcNanoseconds, std::optional<int> localOffsetSeconds,
             const TFramePlayingIn& frame) {
    const int64_t second =
        utcNanoseconds >= 0 ? utcNanoseconds / kNanoseconds : (utcNanoseconds + 1) / kNanoseconds - 1;
    const std::time_t now = static_cast<std::time_t>(second);
    const std::time_t nextMinute = now - ((now % 60) + 60) % 60 + 60;
    const double untilEdge =
        static_cast<double>(static_cast<int64_t>(nextMinute) * kNanoseconds - utcNanoseconds) / 1e9;
    int64_t edgeFrame = 0;
    // Without timing, and at the first call with the clock on, the minute
    // under way goes out at once.
    if (!frame(untilEdge, edgeFrame) || ReadRdsClockWord() == 0) {
        PublishRdsClock(now, localOffsetSeconds.value_or(LocalOffsetAt(now)));
        return;
    }
    // Frame 0 is the encoder's very first, long played: an edge never maps there.
    if (untilEdge <= kStreamClockLeadSeconds && edgeFrame > 0)
        PublishRdsClockAtEdge(nextMinute, localOffsetSeconds.value_or(LocalOffsetAt(nextMinute)),
                              static_cast<uint64_t>(edgeFrame));
}

}  // namespace

void PublishStreamingClock(int64_t utcNanoseconds, const TFramePlayingIn& frame) {
    Publish(utcNanoseconds, std::nullopt, frame);
}

void PublishStreamingClock(int64_t utcNanoseconds, int localOffsetSeconds,
                           const TFramePlayingIn& frame) {
    Publish(utcNanoseconds, localOffsetSeconds, frame);
}

int64_t SystemClockNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace quorvel
