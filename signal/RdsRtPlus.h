#pragma once
// RadioText+ tags as the 11A group carries them: which part of the RadioText
// on air is the title and which the artist, whether an item is running at
// all, and the toggle bit that tells a receiver a new item has begun.

#include <array>
#include <cstdint>

#include "signal/RdsSettings.h"
#include "signal/RdsText.h"

namespace quorvel {

constexpr uint16_t kRtPlusAid = 0x4BD7;  // the application's identification
constexpr uint8_t kRtPlusItemTitle = 1;
constexpr uint8_t kRtPlusItemArtist = 4;

// The first tag's length marker has 6 bits, the second's 5: the second tag
// covers at most 32 characters.
constexpr int kRtPlusFirstTagMaxLength = 64;
constexpr int kRtPlusSecondTagMaxLength = 32;

// The tags of the text on air. Running: the text holds an item (a tag with a
// content type); with nothing running both tags are empty.
struct TRdsRtPlusItem {
    bool Running = false;
    std::array<TRdsRtPlusTag, 2> Tags{};
    bool operator==(const TRdsRtPlusItem&) const = default;
};

// From a text of the form "ARTIST - TITLE": the first " - " divides it, the
// blanks round either part are left out of the tags. A text without the
// divider, or with an empty part, holds no item.
TRdsRtPlusItem RdsRtPlusFromText(const TRdsRadioText& text);

// Tags set by hand, kept only where they lie inside the text's characters and
// fit their length markers; a tag that does not is dropped (type 0).
TRdsRtPlusItem RdsRtPlusFromTags(const std::array<TRdsRtPlusTag, 2>& tags,
                                 const TRdsRadioText& text);

// The characters of a RadioText before its end mark.
int RdsRadioTextCharacters(const TRdsRadioText& text);

}  // namespace quorvel
