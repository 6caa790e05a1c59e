// The further RDS groups word by word, against layouts worked out by hand
// from the standards, and the order in which the encoder sends them.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "signal/RdsGroups.h"

namespace quorvel {
namespace {

TRdsContent Station() {
    TRdsContent c;
    c.On = true;
    c.Pi = 0xC201;
    c.Rt = RdsRadioText("Sisters - The Long Way Home Tonight");
    return c;
}

struct TWordsCase {
    const char* Name;
    TRdsGroup Group;
    std::array<uint16_t, 4> Expected;
};

void PrintTo(const TWordsCase& c, std::ostream* os) {
    *os << c.Name;
}

class RdsGroupWords : public ::testing::TestWithParam<TWordsCase> {};

TEST_P(RdsGroupWords, AsLaidOutByHand) {
    EXPECT_EQ(GetParam().Group.Blocks, GetParam().Expected);
}

TRdsContent WithTags(TRdsContent c, bool toggle) {
    c.RtPlus = true;
    c.RtPlusToggle = toggle;
    c.RtPlusItem = RdsRtPlusFromText(c.Rt);
    return c;
}

TRdsContent Talk() {
    TRdsContent c = Station();
    c.Rt = RdsRadioText("Just talking");
    return c;
}

TRdsContent WithTpPty(TRdsContent c) {
    c.Tp = true;
    c.Pty = 10;
    return c;
}

TRdsContent WithEcc(TRdsContent c, uint8_t ecc) {
    c.Ecc = ecc;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RdsGroupWords,
    ::testing::Values(
        // Title at 10, 25 characters (marker 24); artist at 0, 7 (marker 6);
        // running, toggle 0: B: 1011 0 0 00000 0 1 000; C: 001 001010 011000 0;
        // D: 00100 000000 00110.
        TWordsCase{"TagsRunning", RdsGroup11A(WithTags(Station(), false)),
                   {0xC201, 0xB008, 0x2530, 0x2006}},
        TWordsCase{"TagsToggledWithTpAndPty", RdsGroup11A(WithTpPty(WithTags(Station(), true))),
                   {0xC201, 0xB558, 0x2530, 0x2006}},
        TWordsCase{"NoItemRunning", RdsGroup11A(WithTags(Talk(), true)),
                   {0xC201, 0xB010, 0x0000, 0x0000}},
        // 3A: application group 11A (10110), message 0, AID 4BD7.
        TWordsCase{"Announcement", RdsGroup3A(Station()), {0xC201, 0x3016, 0x0000, 0x4BD7}},
        // 1A variant 0: paging 0, ECC E0 (Germany's), no item number.
        TWordsCase{"CountryCode", RdsGroup1A(WithTpPty(WithEcc(Station(), 0xE0))),
                   {0xC201, 0x1540, 0x00E0, 0x0000}}),
    [](const ::testing::TestParamInfo<TWordsCase>& info) { return info.param.Name; });

TEST(RdsRtPlusTags, NoDividerOrAnEmptyPartIsNoItem) {
    for (const char* text : {"Just talking", "- Title only", "Artist only - ", "A-B", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(RdsRtPlusFromText(RdsRadioText(text)).Running);
    }
}

TEST(RdsRtPlusTags, ALongArtistTakesTheFirstTag) {
    const std::string artist(40, 'a');
    const TRdsRtPlusItem item = RdsRtPlusFromText(RdsRadioText(artist + " - Song"));
    ASSERT_TRUE(item.Running);
    EXPECT_EQ(item.Tags[0], (TRdsRtPlusTag{kRtPlusItemArtist, 0, 40}));
    EXPECT_EQ(item.Tags[1], (TRdsRtPlusTag{kRtPlusItemTitle, 43, 4}));
}

TEST(RdsRtPlusTags, TagsBeyondTheTextOrTheirMarkerAreDropped) {
    const TRdsRadioText text = RdsRadioText("Twelve chars");
    const TRdsRtPlusItem item = RdsRtPlusFromTags(
        {TRdsRtPlusTag{kRtPlusItemTitle, 7, 6}, TRdsRtPlusTag{kRtPlusItemArtist, 0, 6}}, text);
    EXPECT_EQ(item.Tags[0].Type, 0) << "ends one past the text";
    EXPECT_EQ(item.Tags[1], (TRdsRtPlusTag{kRtPlusItemArtist, 0, 6}));
    EXPECT_TRUE(item.Running);
    const TRdsRadioText longText = RdsRadioText(std::string(64, 'x'));
    EXPECT_FALSE(RdsRtPlusFromTags({TRdsRtPlusTag{}, TRdsRtPlusTag{kRtPlusItemTitle, 0, 33}},
                                   longText)
                     .Running)
        << "the second tag's marker holds 32 characters";
}

// Which groups a sequence sends, counted by type, over `groups` groups.
std::map<int, int> TypeCounts(const TRdsContent& content, int groups) {
    TRdsGroupSequence sequence;
    std::map<int, int> counts;
    for (int i = 0; i < groups; ++i) ++counts[sequence.Next(content, 0).Blocks[1] >> 12];
    return counts;
}

TEST(RdsGroupOrder, FurtherGroupsTakeEveryFourthInTurn) {
    TRdsContent everything = WithTags(WithEcc(Station(), 0xE0), false);
    // 160 groups: 39 further ones (never the first); 11A twice as often as 3A and 1A.
    const std::map<int, int> counts = TypeCounts(everything, 160);
    EXPECT_EQ(counts.at(11), 20);
    EXPECT_EQ(counts.at(3), 10);
    EXPECT_EQ(counts.at(1), 9);
    EXPECT_EQ(counts.at(0) + counts.at(2), 121);

    const std::map<int, int> countryOnly = TypeCounts(WithEcc(Station(), 0xE0), 160);
    EXPECT_EQ(countryOnly.at(1), 39);
    EXPECT_EQ(countryOnly.count(3) + countryOnly.count(11), 0u);
    const std::map<int, int> none = TypeCounts(Station(), 160);
    EXPECT_EQ(none.size(), 2u) << "0A and 2A only";
}

TEST(RdsGroupOrder, AfPairsFollowEachOtherInTheBasicGroups) {
    TRdsContent c = Station();
    c.Rt = {};  // 0A only
    // Two frequencies: count code 226, then pairs; a filler ends the last one.
    c.AfCodes = {226, 1, 100, kRdsAfFiller};
    c.AfCodeCount = 4;
    TRdsGroupSequence sequence;
    std::vector<uint16_t> blocksC;
    for (int i = 0; i < 4; ++i) blocksC.push_back(sequence.Next(c, 0).Blocks[2]);
    EXPECT_EQ(blocksC, (std::vector<uint16_t>{0xE201, 0x64CD, 0xE201, 0x64CD}));
}

}  // namespace
}  // namespace quorvel
