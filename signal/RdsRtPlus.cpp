#include "signal/RdsRtPlus.h"

namespace quorvel {

namespace {

bool Fits(const TRdsRtPlusTag& tag, int characters, int maxLength) {
    return tag.Type != 0 && tag.Length >= 1 && tag.Length <= maxLength &&
           tag.Start + tag.Length <= characters;
}

// Leaves out the blanks at either end of [begin, end).
TRdsRtPlusTag Trimmed(const TRdsRadioText& text, int begin, int end, uint8_t type) {
    while (begin < end && text.Characters[begin] == kRdsSpace) ++begin;
    while (end > begin && text.Characters[end - 1] == kRdsSpace) --end;
    return {type, static_cast<uint8_t>(begin), static_cast<uint8_t>(end - begin)};
}

}  // namespace

int RdsRadioTextCharacters(const TRdsRadioText& text) {
    int count = 0;
    while (count < text.Length && text.Characters[count] != kRdsEndOfText) ++count;
    return count;
}

TRdsRtPlusItem RdsRtPlusFromText(const TRdsRadioText& text) {
    const int characters = RdsRadioTextCharacters(text);
    int divider = -1;
    for (int i = 0; i + 3 <= characters && divider < 0; ++i)
        if (text.Characters[i] == ' ' && text.Characters[i + 1] == '-' &&
            text.Characters[i + 2] == ' ')
            divider = i;
    if (divider < 0)
        return {};
    const TRdsRtPlusTag artist = Trimmed(text, 0, divider, kRtPlusItemArtist);
    const TRdsRtPlusTag title = Trimmed(text, divider + 3, characters, kRtPlusItemTitle);
    if (artist.Length == 0 || title.Length == 0)
        return {};
    // The title first, in the tag with the longer length marker, unless only
    // the other order fits.
    if (artist.Length > kRtPlusSecondTagMaxLength)
        return RdsRtPlusFromTags({artist, title}, text);
    return RdsRtPlusFromTags({title, artist}, text);
}

TRdsRtPlusItem RdsRtPlusFromTags(const std::array<TRdsRtPlusTag, 2>& tags,
                                 const TRdsRadioText& text) {
    const int characters = RdsRadioTextCharacters(text);
    TRdsRtPlusItem item;
    if (Fits(tags[0], characters, kRtPlusFirstTagMaxLength))
        item.Tags[0] = tags[0];
    if (Fits(tags[1], characters, kRtPlusSecondTagMaxLength))
        item.Tags[1] = tags[1];
    item.Running = item.Tags[0].Type != 0 || item.Tags[1].Type != 0;
    return item;
}

}  // namespace quorvel
