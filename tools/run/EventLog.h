#pragma once
// The events log of quorvel-run: one line per event on stdout, stamped with
// the seconds since the run began, flushed at once (a service manager's
// journal reads it through a pipe). In the once-a-second view the events that
// need a person's attention go to stderr instead and the rest is left out.

#include <string>

#include "tools/run/RunOptions.h"

namespace quorvel {

class TEventLog {
  public:
    explicit TEventLog(TLogMode mode) : Mode(mode) {}

    // An event of the stream; `noteworthy` ones are shown in the seconds view too.
    void Event(double seconds, const std::string& text, bool noteworthy = false) const;
    bool Events() const { return Mode == TLogMode::Events; }

  private:
    const TLogMode Mode;
};

}  // namespace quorvel
