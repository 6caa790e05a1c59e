#pragma once
// A one-line progress bar on stderr, redrawn in place, for runs long enough to
// need one and only when stderr is a terminal (never in a log or a pipe).

#include <cstdint>
#include <string>

namespace quorvel {

class TerminalProgress {
  public:
    // total: frames expected at 192000 Hz, 0 when unknown (no bar then).
    explicit TerminalProgress(int64_t total);
    ~TerminalProgress();

    void Update(int64_t done);
    // Clears the bar's line.
    void Finish();

    // The bar for `done` of `total` frames, without the carriage return.
    static std::string Render(int64_t done, int64_t total);

  private:
    int64_t total_;
    bool shown_;
    int lastPermille_ = -1;
};

// "h:mm:ss.mmm" of a frame count at 192000 Hz.
std::string FormatDuration(int64_t frames);

}  // namespace quorvel
