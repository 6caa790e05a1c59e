// The UECP frame layer: the checksum, stuffing both ways, and a table of
// good and broken frames as a stream delivers them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/UecpFrame.h"
#include "tests/control/UecpTestFrames.h"

namespace quorvel {
namespace {

using test::Concatenated;
using test::Hex;

std::vector<TUecpFrameResult> ReadAll(const std::vector<uint8_t>& bytes, size_t piece = 1) {
    TUecpFrameReader reader;
    std::vector<TUecpFrameResult> results;
    for (size_t at = 0; at < bytes.size(); at += piece)
        reader.Feed(bytes.data() + at, std::min(piece, bytes.size() - at),
                    [&](const TUecpFrameResult& r) { results.push_back(r); });
    return results;
}

TEST(UecpFrame, ChecksumIsInvertedCrcCcitt) {
    const std::string check = "123456789";
    EXPECT_EQ(UecpCrc(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xD64E);
}

TEST(UecpFrame, EncodedAsTheStandardLaysItOut) {
    TUecpFrame ps;
    ps.Sequence = 1;
    ps.Message = Hex("02 00 00 51 55 4F 52 56 45 4C 20");
    EXPECT_EQ(EncodeUecpFrame(ps), Hex(test::kPsFrame));
}

TEST(UecpFrame, EveryByteValueSurvivesStuffing) {
    TUecpFrame frame;
    frame.Address = UecpAddress(1023, 63);  // FF FF: both stuffed
    frame.Sequence = 0xFE;
    for (int b = 0; b < 255; ++b) frame.Message.push_back(static_cast<uint8_t>(255 - b));
    const std::vector<uint8_t> sent = EncodeUecpFrame(frame);
    for (size_t i = 1; i + 1 < sent.size(); ++i)
        ASSERT_LT(sent[i], kUecpStart) << "no start or stop byte inside, at " << i;
    for (const size_t piece : {1u, 3u, 1000u}) {
        const std::vector<TUecpFrameResult> read = ReadAll(sent, piece);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].Status, TUecpFrameStatus::Good);
        EXPECT_EQ(read[0].Frame, frame);
    }
}

struct TStreamCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::vector<TUecpFrameStatus> Expected;  // one per frame, in order
};

void PrintTo(const TStreamCase& c, std::ostream* os) {
    *os << c.Name;
}

std::vector<uint8_t> Changed(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

using enum TUecpFrameStatus;

class UecpStream : public ::testing::TestWithParam<TStreamCase> {};

TEST_P(UecpStream, EachFrameFoundWithItsFault) {
    const TStreamCase& c = GetParam();
    std::vector<TUecpFrameStatus> statuses;
    for (const TUecpFrameResult& r : ReadAll(c.Bytes)) statuses.push_back(r.Status);
    EXPECT_EQ(statuses, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UecpStream,
    ::testing::Values(
        TStreamCase{"TwoGoodFrames", Concatenated(Hex(test::kPsFrame), Hex(test::kRtFrame)),
                    {Good, Good}},
        TStreamCase{"NoiseBeforeAndBetween",
                    Concatenated(Hex("00 FF 12 FD 34"),
                                 Concatenated(Hex(test::kPiFrame),
                                              Concatenated(Hex("FF 99"), Hex(test::kPiFrame)))),
                    {Good, Good}},
        TStreamCase{"ACharacterChanged", Changed(Hex(test::kPsFrame), 9, 'X'), {BadCrc}},
        TStreamCase{"ChecksumChanged", Changed(Hex(test::kPiFrame), 10, 0xCB), {BadCrc}},
        TStreamCase{"LengthOneTooMany", Changed(Hex(test::kPiFrame), 4, 0x06), {BadLength}},
        TStreamCase{"FewerBytesThanAFrame", Hex("FE 00 00 01 FF"), {BadLength}},
        TStreamCase{"EmptyFrame", Hex("FE FF"), {BadLength}},
        TStreamCase{"EscapeFollowedByNoCode", Hex("FE 00 FD 07 00 01 FF"), {BadStuffing}},
        TStreamCase{"EscapeAtTheEnd", Concatenated(Hex("FE 00 00 FD FF"), Hex(test::kPiFrame)),
                    {BadStuffing, Good}},
        TStreamCase{"CutShortByTheNextStart",
                    Concatenated(Hex("FE 00 00 01 0B 02 00"), Hex(test::kPiFrame)),
                    {BadLength, Good}},
        TStreamCase{"NoStopInAFrameAndMore",
                    Concatenated(Concatenated(Hex("FE"), std::vector<uint8_t>(400, 0x41)),
                                 Concatenated(Hex("FF"), Hex(test::kPiFrame))),
                    {TooLong, Good}}),
    [](const ::testing::TestParamInfo<TStreamCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace quorvel
