#pragma once
// A client's bytes cut into lines for the line commands. A line ends at "\n"
// (a "\r" before it is dropped); a line longer than kMaxLineBytes is not kept:
// the rest of it up to its end is skipped and the line reported as too long
// once. The reader never holds more than kMaxLineBytes, whatever it is fed.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

class TLineReader {
  public:
    // A RadioText of 64 characters of up to 4 bytes each, with its name.
    static constexpr size_t kMaxLineBytes = 512;

    // line: a whole line without its end; tooLong: true for a line that was
    // cut (then `line` is empty).
    using TLineSink = std::function<void(std::string_view line, bool tooLong)>;

    void Feed(std::string_view bytes, const TLineSink& sink);
    size_t HeldBytes() const { return Line.size(); }

  private:
    std::string Line;
    bool Skipping = false;  // inside a line found too long
};

}  // namespace quorvel
