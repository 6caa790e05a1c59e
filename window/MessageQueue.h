#pragma once
// The messages the engine hands the window, kept so that a fault that repeats
// for good cannot bury the window under boxes:
// - one box at a time; a message that is open or waiting already is not queued
//   again but counted, and its box shows the count;
// - at most kWaitingLimit distinct messages wait; further ones are dropped, and
//   the next box says how many;
// - after a box has been dismissed the next one waits kQuietTime, so that the
//   user can reach the Stop button between two boxes.
// Memory stays bounded however long the fault repeats.
//
// Plain logic for the UI thread; the window opens the boxes.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace quorvel {

struct TQueuedMessage {
    std::string Text;
    std::string Caption;
    uint32_t Repeats = 0;        // further arrivals while it waited or was open
    uint64_t DroppedBefore = 0;  // messages dropped since the last box opened
};

class TMessageQueue {
  public:
    using TClock = std::chrono::steady_clock;
    static constexpr size_t kWaitingLimit = 8;
    static constexpr std::chrono::milliseconds kQuietTime{2000};

    // A message arrives. True when it is the open box's message, whose text
    // (OpenBoxText) has therefore changed.
    bool Post(const std::string& text, const std::string& caption);

    // How long until the first waiting message may open; none while a box is
    // open or nothing waits.
    std::optional<TClock::duration> TimeToNext(TClock::time_point now) const;
    // The first waiting message becomes the open one (when TimeToNext is zero).
    void OpenNext();
    // The open box has been dismissed.
    void Dismissed(TClock::time_point now);

    bool BoxOpen() const { return open_.has_value(); }
    // The open box's text: the message exactly as it came, then, after an empty
    // line, how often it came again and how many others were dropped.
    std::string OpenBoxText() const;
    const std::string& OpenBoxCaption() const { return open_->Caption; }
    size_t Waiting() const { return waiting_.size(); }
    uint64_t DroppedTotal() const { return droppedTotal_; }

  private:
    std::deque<TQueuedMessage> waiting_;
    std::optional<TQueuedMessage> open_;
    uint64_t droppedTotal_ = 0;
    uint64_t droppedSinceLastBox_ = 0;
    std::optional<TClock::time_point> lastDismissed_;
};

}  // namespace quorvel
