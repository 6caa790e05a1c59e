#include "control/RadioTextBuffer.h"

namespace quorvel {

void TRadioTextBuffer::Replace(const TText& text, uint32_t textsSent) {
    Texts.assign(1, text);
    Current = 0;
    SentWhenOn = textsSent;
}

bool TRadioTextBuffer::Add(const TText& text, uint32_t textsSent) {
    if (Texts.empty()) {
        Replace(text, textsSent);
        return true;
    }
    if (Texts.size() >= kMaxTexts)
        return false;
    Texts.push_back(text);
    return true;
}

std::optional<std::string> TRadioTextBuffer::Advance(uint32_t textsSent,
                                                     const std::string& onAir) {
    if (Texts.empty())
        return std::nullopt;
    if (Texts[Current].Text != onAir) {
        Texts.clear();
        return std::nullopt;
    }
    // One more than asked: the text before may still have ended a turn after
    // this one was put on air, before the encoder took it up.
    const uint32_t sent = textsSent - SentWhenOn;
    const int transmissions = Texts[Current].Transmissions;
    const uint32_t wanted = static_cast<uint32_t>(transmissions < 1 ? 1 : transmissions);
    if (Texts.size() == 1 || sent <= wanted)
        return std::nullopt;
    Current = (Current + 1) % Texts.size();
    SentWhenOn = textsSent;
    return Texts[Current].Text;
}

}  // namespace quorvel
