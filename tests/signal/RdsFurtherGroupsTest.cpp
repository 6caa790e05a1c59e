// Alternative frequencies, the extended country code and RadioText+ as the
// encoder sends them, read back by the tests' own receiver from the
// composite: each comes back exactly, beside a name and a text that still
// come back whole, and with no block in error.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "signal/RdsParams.h"
#include "signal/RdsStage.h"
#include "tests/rds/RdsDecoder.h"
#include "tests/signal/SignalTestSupport.h"

namespace quorvel {
namespace {

constexpr uint32_t kBlockFrames = 9600;
constexpr double kRate = 192000.0;
constexpr size_t kGroupFrames = static_cast<size_t>(104 * 192000 / 1187.5) + 1;

TRdsSettings Station() {
    TRdsSettings s;
    s.On = true;
    s.Pi = 0xC201;
    s.Ps = "QUORVEL";
    s.Rt = "Sisters - The Long Way Home Tonight";
    s.Pty = 10;
    return s;
}

class RdsFurtherGroups : public testing_support::SignalFixture {
  protected:
    void SetUp() override {
        SignalFixture::SetUp();
        ResetRdsParams();
        ResetRdsStage();
        NumSam = kBlockFrames;
    }
    void TearDown() override {
        ResetRdsParams();
        ResetEncoderState();
    }

    // The composite of silence with RDS, buffer by buffer; `beforeBlock`
    // publishes as the control thread does between buffers.
    static std::vector<float> Encode(size_t frames,
                                     const std::function<void(size_t)>& beforeBlock) {
        ResetEncoderState();
        std::vector<float> composite;
        const std::vector<int16_t> silence(2 * kBlockFrames, 0);
        std::vector<float> output(2 * kBlockFrames);
        for (size_t first = 0; first < frames; first += kBlockFrames) {
            beforeBlock(first);
            EncodeBlock(silence.data(), output.data(), ckNone, 0, kBlockFrames);
            for (uint32_t i = 0; i < kBlockFrames; ++i) composite.push_back(output[2 * i]);
        }
        return composite;
    }
    // Six seconds of `settings` on air from the first buffer, as received.
    static test::TRdsDecoded ReceiveSixSeconds(const TRdsSettings& settings) {
        const std::vector<float> composite =
            Encode(static_cast<size_t>(6 * kRate), [&](size_t first) {
                if (first == 0)
                    PublishRds(settings, settings.Rt);
            });
        return test::DecodeRds(composite);
    }
};

// The text a tag points at in the text received.
std::string Tagged(const std::string& text, const test::TRdsRtPlusTags& tags, int tag) {
    return text.substr(tags.Starts[tag], tags.Lengths[tag]);
}

struct TFurtherCase {
    const char* Name;
    std::function<void(TRdsSettings&)> Set;
    std::vector<int> Af;           // expected list, MHz x 10; empty: "no AF"
    std::optional<uint8_t> Ecc;
    std::string Title, Artist;     // expected tags; both empty: RadioText+ off
    bool Running = true;
};

void PrintTo(const TFurtherCase& c, std::ostream* os) {
    *os << c.Name;
}

class RdsFurtherFields : public RdsFurtherGroups,
                         public ::testing::WithParamInterface<TFurtherCase> {};

TEST_P(RdsFurtherFields, ReadBackBesideNameAndText) {
    const TFurtherCase& c = GetParam();
    TRdsSettings settings = Station();
    c.Set(settings);
    const test::TRdsDecoded d = ReceiveSixSeconds(settings);
    EXPECT_EQ(d.BadBlocks, 0u);
    EXPECT_EQ(d.PsText(), "QUORVEL ");
    EXPECT_EQ(d.Rt, settings.Rt);

    if (c.Af.empty()) {
        EXPECT_TRUE(d.NoAf);
        EXPECT_TRUE(d.AfLists.empty());
    } else {
        ASSERT_EQ(d.AfLists.size(), 1u);
        EXPECT_EQ(d.AfLists.front(), c.Af);
        EXPECT_FALSE(d.NoAf);
    }
    EXPECT_EQ(d.Ecc, c.Ecc);

    const bool rtPlus = !c.Title.empty() || !c.Artist.empty() || !c.Running;
    EXPECT_EQ(d.OdaAids[22], rtPlus ? 0x4BD7 : 0);
    if (!rtPlus) {
        EXPECT_EQ(d.GroupTypeCounts[22], 0u);
        return;
    }
    ASSERT_EQ(d.RtPlus.size(), 1u) << "one item, the same in every 11A group";
    const test::TRdsRtPlusTags& tags = d.RtPlus.front();
    EXPECT_EQ(tags.Running, c.Running);
    if (c.Running) {
        EXPECT_EQ(tags.Types[0], 1) << "item title";
        EXPECT_EQ(Tagged(d.Rt, tags, 0), c.Title);
        EXPECT_EQ(tags.Types[1], 4) << "item artist";
        EXPECT_EQ(Tagged(d.Rt, tags, 1), c.Artist);
    }
    // Tags within two seconds, the announcement with them.
    EXPECT_LE(tags.Sample + kGroupFrames, static_cast<size_t>(2 * kRate));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RdsFurtherFields,
    ::testing::Values(
        TFurtherCase{"NothingFurther", [](TRdsSettings&) {}, {}, std::nullopt, "", ""},
        TFurtherCase{"AfListOfFourEnds",
                     [](TRdsSettings& s) { s.AfTenths = {876, 1047, 1079, 981}; },
                     {876, 1047, 1079, 981}, std::nullopt, "", ""},
        TFurtherCase{"AfListOfOne", [](TRdsSettings& s) { s.AfTenths = {1047}; }, {1047},
                     std::nullopt, "", ""},
        TFurtherCase{"CountryCode", [](TRdsSettings& s) { s.Ecc = 0xE0; }, {}, 0xE0, "", ""},
        TFurtherCase{"TagsFromText",
                     [](TRdsSettings& s) { s.RtPlus = TRdsRtPlusMode::FromText; }, {},
                     std::nullopt, "The Long Way Home Tonight", "Sisters"},
        TFurtherCase{"TagsByHandWithEverything",
                     [](TRdsSettings& s) {
                         s.Rt = "Now: Tonight by Sisters";
                         s.RtPlus = TRdsRtPlusMode::Tags;
                         s.RtPlusTags = {TRdsRtPlusTag{1, 5, 7}, TRdsRtPlusTag{4, 16, 7}};
                         s.AfTenths = {881, 1002, 1063};
                         s.Ecc = 0xE1;
                     },
                     {881, 1002, 1063}, 0xE1, "Tonight", "Sisters"},
        TFurtherCase{"TextWithoutAnItem",
                     [](TRdsSettings& s) {
                         s.Rt = "The morning show, live";
                         s.RtPlus = TRdsRtPlusMode::FromText;
                     },
                     {}, std::nullopt, "", "", false}),
    [](const ::testing::TestParamInfo<TFurtherCase>& info) { return info.param.Name; });

// A new song is a new item: the toggle bit turns and the tags follow the new
// text within two seconds; talk between songs stops the item running.
TEST_F(RdsFurtherGroups, EachNewItemTurnsTheToggleBit) {
    const char* const texts[] = {"Sisters - Tonight", "The morning show, live",
                                 "Long Name Band - A Song"};
    const size_t change = 40 * kBlockFrames;  // 2 s
    TRdsSettings settings = Station();
    settings.RtPlus = TRdsRtPlusMode::FromText;
    const std::vector<float> composite =
        Encode(3 * change, [&](size_t first) {
            if (first % change == 0) {
                settings.Rt = texts[first / change];
                PublishRds(settings, settings.Rt);
            }
        });
    const test::TRdsDecoded d = test::DecodeRds(composite);
    EXPECT_EQ(d.BadBlocks, 0u);
    ASSERT_EQ(d.RtPlus.size(), 3u);
    EXPECT_TRUE(d.RtPlus[0].Running);
    EXPECT_FALSE(d.RtPlus[1].Running);
    EXPECT_TRUE(d.RtPlus[2].Running);
    EXPECT_NE(d.RtPlus[0].Toggle, d.RtPlus[2].Toggle);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_GT(d.RtPlus[i].Sample, i * change);
        EXPECT_LE(d.RtPlus[i].Sample, i * change + static_cast<size_t>(2 * kRate));
    }
    const test::TRdsRtPlusTags& last = d.RtPlus[2];
    EXPECT_EQ(Tagged("Long Name Band - A Song", last, 0), "A Song");
    EXPECT_EQ(Tagged("Long Name Band - A Song", last, 1), "Long Name Band");
}

// The count of whole RadioTexts sent, by which a buffer of texts moves on,
// is the count of last segments on air.
TEST_F(RdsFurtherGroups, CountsEachWholeRadioTextSent) {
    TRdsSettings settings = Station();
    settings.Rt = "Sixteen chars ok";  // with its end mark, five segments
    const test::TRdsDecoded d = ReceiveSixSeconds(settings);
    EXPECT_EQ(d.BadBlocks, 0u);
    const int last = RdsRadioText(settings.Rt).Length / 4 - 1;
    ASSERT_EQ(last, 4);
    size_t lastSegments = 0;
    for (const test::TRdsGroup& g : d.Groups)
        lastSegments += g.Type == 2 && (g.Blocks[test::rbB] & 15) == last;
    EXPECT_GE(lastSegments, 6u);
    // The group being sent at the end was counted when it was built.
    EXPECT_GE(RdsTextsSent(), lastSegments);
    EXPECT_LE(RdsTextsSent(), lastSegments + 1);
}

}  // namespace
}  // namespace quorvel
