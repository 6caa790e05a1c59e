#pragma once
// The RadioText buffer UECP describes: a playout system can replace the text
// on air or add texts that take turns with it. Each text stays on air until it
// has gone out whole as many times as it asked for (at least once), counted by
// the encoder, then the next one follows; a single text stays.
//
// The buffer only follows the text it put on air: when the text on air is
// another one (a line command, the settings re-read), it lets go of its
// texts, so it never undoes a change made elsewhere.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class TRadioTextBuffer {
  public:
    static constexpr size_t kMaxTexts = 8;

    struct TText {
        std::string Text;     // as the settings keep it (UTF-8)
        int Transmissions = 1;  // whole transmissions before the next text, 1 .. 15
    };

    // The buffer holds `text` alone; it goes on air now.
    void Replace(const TText& text, uint32_t textsSent);
    // `text` joins the turn after the others; false when the buffer is full.
    // Into an empty buffer it goes on air now, as Replace.
    bool Add(const TText& text, uint32_t textsSent);
    void Clear() { Texts.clear(); }
    size_t Size() const { return Texts.size(); }

    // The text that is to go on air now, when it is another than `onAir`'s
    // turn; nullopt to leave the text as it is. `textsSent` is the encoder's
    // count of whole texts sent, `onAir` the settings' text.
    std::optional<std::string> Advance(uint32_t textsSent, const std::string& onAir);

  private:
    std::vector<TText> Texts;
    size_t Current = 0;
    uint32_t SentWhenOn = 0;  // the count when the current text went on air
};

}  // namespace quorvel
