/*
 * Each message passes from a waiting deque to a single open slot and is then discarded. Post
 * counts or files an arrival, TimeToNext tells when OpenNext may run, and Dismissed empties the
 * slot and starts the quiet time. OpenNext needs a waiting message, and OpenBoxText an open box.
 */
#include "window/MessageQueue.h"

#include <algorithm>

namespace quorvel {

namespace {

bool Same(const TQueuedMessage& message, const std::string& text, const std::string& caption) {
    return message.Text == text && message.Caption == caption;
}

std::string Counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

}  // namespace

bool TMessageQueue::Post(const std::string& text, const std::string& caption) {
    if (open_ && Same(*open_, text, caption)) {
        ++open_->Repeats;
        return true;
    }
    const auto waiting = std::find_if(waiting_.begin(), waiting_.end(),
                                      [&](const auto& m) { return Same(m, text, caption); });
    if (waiting != waiting_.end()) {
        ++waiting->Repeats;
        return false;
    }
    // Tested after both searches, so a repeat still counts when the queue is full; with eight
    // waiting, a ninth distinct message only raises the two counters.
    if (waiting_.size() >= kWaitingLimit) {
        ++droppedTotal_;
        ++droppedSinceLastBox_;
        return false;
    }
    waiting_.push_back(TQueuedMessage{text, caption});
    return false;
}

std::optional<TMessageQueue::TClock::duration> TMessageQueue::TimeToNext(
    TClock::time_point now) const {
    if (open_ || waiting_.empty())
        return std::nullopt;
    if (!lastDismissed_)
        return TClock::duration::zero();
    const TClock::time_point due = *lastDismissed_ + kQuietTime;
    // Dismissed at 10.0 s and asked at 11.5 s, this gives 0.5 s; from 12.0 s on it gives zero,
    // never a negative wait.
    return due > now ? due - now : TClock::duration::zero();
}

void TMessageQueue::OpenNext() {
    open_ = std::move(waiting_.front());
    waiting_.pop_front();
    // Handing over the count and clearing it reports each drop in one box only.
    open_->DroppedBefore = droppedSinceLastBox_;
    droppedSinceLastBox_ = 0;
}

void TMessageQueue::Dismissed(TClock::time_point now) {
    open_.reset();
    lastDismissed_ = now;
}

std::string TMessageQueue::OpenBoxText() const {
    std::string text = open_->Text;
    std::string notes;
    if (open_->Repeats > 0)
        notes += "(repeated " + Counted(open_->Repeats, " time", " times") + ")";
    if (open_->DroppedBefore > 0) {
        if (!notes.empty())
            notes += "\n";
        notes +=
            "(" + Counted(open_->DroppedBefore, " other message", " other messages") + " dropped)";
    }
    if (!notes.empty())
        text += "\n\n" + notes;
    return text;
}

}  // namespace quorvel
