#include "control/LineReader.h"

namespace quorvel {

void TLineReader::Feed(std::string_view bytes, const TLineSink& sink) {
    for (const char c : bytes) {
        if (c == '\n') {
            if (!Line.empty() && Line.back() == '\r')
                Line.pop_back();
            if (!Skipping)
                sink(Line, false);
            Line.clear();
            Skipping = false;
        } else if (Skipping) {
            continue;
        } else if (Line.size() == kMaxLineBytes) {
            // Said at once, not at the line's end: the end may never come.
            Line.clear();
            Skipping = true;
            sink({}, true);
        } else {
            Line += c;
        }
    }
}

}  // namespace quorvel
