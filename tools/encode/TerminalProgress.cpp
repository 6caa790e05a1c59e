/*
 * Draws a one-line progress bar on stderr, for long outputs and only when stderr is a terminal.
 * Update redraws the line in place, and Finish, called at the latest by the destructor, wipes it.
 */
#include "tools/encode/TerminalProgress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tools/encode/AudioSource.h"

namespace quorvel {

namespace {

// Shorter files are done before a bar would be worth reading.
constexpr int64_t kMinimumFramesForBar = int64_t{30} * kEncodeRate;
constexpr int kBarWidth = 40;

}  // namespace

TerminalProgress::TerminalProgress(int64_t total)
    : total_(total), shown_(total >= kMinimumFramesForBar && ::isatty(STDERR_FILENO) == 1) {}

TerminalProgress::~TerminalProgress() {
    Finish();
}

void TerminalProgress::Update(int64_t done) {
    if (!shown_)
        return;
    // Redrawing only when the permille changes limits terminal output. total_ is positive here,
    // because shown_ requires the minimum length.
    const int permille = static_cast<int>(std::min<int64_t>(1000, done * 1000 / total_));
    if (permille == lastPermille_)
        return;
    lastPermille_ = permille;
    std::fprintf(stderr, "\r%s", Render(done, total_).c_str());
    std::fflush(stderr);
}

void TerminalProgress::Finish() {
    if (!shown_ || lastPermille_ < 0)
        return;
    // Overwrites the bar with as many spaces as the finished line has characters, then returns to
    // column 0. Resetting lastPermille_ makes a second Finish do nothing.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(Render(total_, total_).size()), "");
    std::fflush(stderr);
    lastPermille_ = -1;
}

// total must be above 0, as it is the divisor. Half way, filled is 20 of 40.
std::string TerminalProgress::Render(int64_t done, int64_t total) {
    const int64_t clamped = std::clamp<int64_t>(done, 0, total);
    const int filled = static_cast<int>(clamped * kBarWidth / total);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%5.1f%%", 100.0 * static_cast<double>(clamped) / total);
    return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " + percent +
           "  " + FormatDuration(clamped) + " / " + FormatDuration(total);
}

// Rounds to the nearest millisecond by adding half the rate: 288000 frames give 1500 ms,
// "0:00:01.500".
std::string FormatDuration(int64_t frames) {
    const int64_t millis = (frames * 1000 + kEncodeRate / 2) / kEncodeRate;
    char text[32];
    std::snprintf(
        text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(millis / 3600000),
        static_cast<long long>(millis / 60000 % 60), static_cast<long long>(millis / 1000 % 60),
        static_cast<long long>(millis % 1000));
    return text;
}

}  // namespace quorvel
