#include "tools/run/EventLog.h"

#include <cstdio>

namespace quorvel {

void TEventLog::Event(double seconds, const std::string& text, bool noteworthy) const {
    if (Mode == TLogMode::Events) {
        std::printf("[%.1f s] %s\n", seconds, text.c_str());
        std::fflush(stdout);
    } else if (noteworthy) {
        std::fprintf(stderr, "quorvel-run: %s\n", text.c_str());
    }
}

}  // namespace quorvel
