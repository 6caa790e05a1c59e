// UECP frames taken by a session: each element in a table of good and bad
// messages with the acknowledgement it earns and the settings it leaves;
// addressing, the communication mode, the sequence counter and the RadioText's
// A/B rule.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/UecpSession.h"
#include "tests/control/RecordingTarget.h"
#include "tests/control/UecpTestFrames.h"

namespace quorvel {
namespace {

using test::Hex;
using test::TRecordingTarget;

std::vector<uint8_t> Send(TUecpSession& session, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> replies;
    session.Feed(bytes.data(), bytes.size(), replies);
    return replies;
}

std::vector<uint8_t> Frame(uint8_t sequence, const std::string& message, uint16_t address = 0) {
    return EncodeUecpFrame({address, sequence, Hex(message)});
}

std::vector<uint8_t> Ack(uint8_t sequence, TUecpAck code, uint16_t address = 0) {
    return EncodeUecpFrame({address, sequence, {kUecpAcknowledgement, code}});
}

// An acknowledging session on a station whose text is "Before".
struct TAcknowledging {
    TRecordingTarget Target;
    TUecpSession Session{Target};
    TAcknowledging() {
        EXPECT_TRUE(Send(Session, Frame(0, "2C 01")).size() > 0);
        Target.Publications = 0;
    }
};

struct TElementCase {
    const char* Name;
    const char* Message;
    TUecpAck Ack;
    std::function<void(TRdsSettings&)> Expected;
};

void PrintTo(const TElementCase& c, std::ostream* os) {
    *os << c.Name;
}

class UecpElement : public ::testing::TestWithParam<TElementCase> {};

TEST_P(UecpElement, AcknowledgedAndAppliedWholeOrNotAtAll) {
    const TElementCase& c = GetParam();
    TAcknowledging s;
    s.Target.Settings.RtFile = "/var/lib/playout/now.txt";
    TRdsSettings expected = s.Target.Settings;
    if (c.Expected)
        c.Expected(expected);
    EXPECT_EQ(Send(s.Session, Frame(5, c.Message)), Ack(5, c.Ack));
    EXPECT_EQ(s.Target.Settings, expected);
    if (c.Ack != uaOk) {
        EXPECT_EQ(s.Target.Publications, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UecpElement,
    ::testing::Values(
        TElementCase{"Pi", "01 00 00 D3 C5", uaOk, [](auto& s) { s.Pi = 0xD3C5; }},
        TElementCase{"PiCut", "01 00 00 D3", uaElementLength, {}},
        TElementCase{"Ps", "02 01 00 4E 45 57 53 20 20 20 20", uaOk,
                     [](auto& s) { s.Ps = "NEWS    "; }},
        TElementCase{"PsTableCharacter", "02 FF 00 43 61 66 82 20 46 4D 20", uaOk,
                     [](auto& s) { s.Ps = "Caf\xC3\xA9 FM "; }},
        TElementCase{"TaAndTp", "03 00 00 03", uaOk,
                     [](auto& s) {
                         s.Ta = true;
                         s.Tp = true;
                     }},
        TElementCase{"TaTpBeyondItsBits", "03 00 00 04", uaOutOfRange, {}},
        TElementCase{"Pty", "07 00 00 1F", uaOk, [](auto& s) { s.Pty = 31; }},
        TElementCase{"PtyBeyond31", "07 00 00 20", uaOutOfRange, {}},
        TElementCase{"RtReplacing", "0A 00 00 06 00 48 65 6C 6C 6F", uaOk,
                     [](auto& s) {
                         s.Rt = "Hello";
                         s.RtFile.clear();
                     }},
        TElementCase{"RtEndMark", "0A 00 00 07 00 48 69 0D 20 20 20", uaOk,
                     [](auto& s) {
                         s.Rt = "Hi";
                         s.RtFile.clear();
                     }},
        TElementCase{"RtCleared", "0A 00 00 00", uaOk,
                     [](auto& s) {
                         s.Rt.clear();
                         s.RtFile.clear();
                     }},
        TElementCase{"RtAddedToAnEmptyBuffer", "0A 00 00 03 40 48 69", uaOk,
                     [](auto& s) {
                         s.Rt = "Hi";
                         s.RtFile.clear();
                     }},
        TElementCase{"RtReservedBuffer", "0A 00 00 03 20 48 69", uaOutOfRange, {}},
        TElementCase{"RtLongerThan64", "0A 00 00 42 00", uaElementLength, {}},
        TElementCase{"OtherDataSet", "07 05 00 01", uaDataSetError, {}},
        TElementCase{"OtherService", "07 00 02 01", uaServiceError, {}},
        TElementCase{"NotSupported", "13 00 00 03 E2 01 02", uaUnknownMessage, {}},
        TElementCase{"TwoElements", "07 00 00 05 01 00 00 12 34", uaOk,
                     [](auto& s) {
                         s.Pty = 5;
                         s.Pi = 0x1234;
                     }},
        TElementCase{"GoodThenBad", "02 00 00 4E 45 57 53 20 20 20 20 07 00 00 40", uaOutOfRange,
                     {}},
        TElementCase{"EmptyMessage", "", uaFieldLength, {}}),
    [](const ::testing::TestParamInfo<TElementCase>& info) { return info.param.Name; });

TEST(UecpSession, ClockSetWithItsLocalOffset) {
    TAcknowledging s;
    // 2025-12-17 20:30:00 UTC (Unix day 20439), one hour east of UTC.
    EXPECT_EQ(Send(s.Session, Frame(1, "0D 19 0C 11 14 1E 00 00 02")), Ack(1, uaOk));
    ASSERT_TRUE(s.Target.Clock.has_value());
    EXPECT_EQ(*s.Target.Clock, 20439LL * 86400 + 20 * 3600 + 30 * 60);
    EXPECT_EQ(s.Target.ClockOffset, 3600);
    EXPECT_EQ(Send(s.Session, Frame(2, "0D 19 02 1D 00 00 00 00 22")), Ack(2, uaOutOfRange))
        << "29 February 2025";
    EXPECT_EQ(Send(s.Session, Frame(3, "0D 18 02 1D 17 3B 3B 63 22")), Ack(3, uaOk));
    EXPECT_EQ(*s.Target.Clock, 19782LL * 86400 + 23 * 3600 + 59 * 60 + 59) << "2024 is a leap year";
    EXPECT_EQ(s.Target.ClockOffset, -3600);
}

TEST(UecpSession, AnswersOnlyOnceAskedAndOnlyForItsAddress) {
    TRecordingTarget target;
    TUecpSession session(target, 1, 1);
    const uint16_t here = UecpAddress(1, 1);
    EXPECT_TRUE(Send(session, Frame(0, "07 00 00 03", here)).empty()) << "one way at first";
    EXPECT_EQ(target.Settings.Pty, 3);
    EXPECT_EQ(Send(session, Hex(test::kModeFrame)), Ack(7, uaOk, here));
    EXPECT_EQ(Send(session, Frame(8, "07 00 00 04", UecpAddress(0, 1))), Ack(8, uaOk, here))
        << "site 0 addresses every site";
    EXPECT_TRUE(Send(session, Frame(9, "07 00 00 09", UecpAddress(2, 1))).empty());
    EXPECT_TRUE(Send(session, Frame(9, "07 00 00 09", UecpAddress(1, 2))).empty());
    EXPECT_EQ(target.Settings.Pty, 4) << "frames for other encoders change nothing";
    // A broken frame is refused with the counter it carried.
    std::vector<uint8_t> broken = Frame(10, "07 00 00 05", here);
    broken[broken.size() - 2] ^= 1;
    EXPECT_EQ(Send(session, broken), Ack(10, uaCrcError, here));
    EXPECT_EQ(Send(session, Hex("FE 00 41 0B 07 FD 09 FF")), Ack(0x0B, uaBadStuffing, here));
    EXPECT_EQ(session.FramesRefused(), 2u);
}

TEST(UecpSession, ARepeatedFrameIsNotAppliedTwiceAndGapsAreCounted) {
    TAcknowledging s;
    const std::vector<uint8_t> restart = Frame(1, "0A 00 00 07 01 42 65 66 6F 72 65");
    const bool flag = TRecordingTarget::OnAir().RtAbFlag;
    EXPECT_EQ(Send(s.Session, restart), Ack(1, uaOk));
    EXPECT_EQ(Send(s.Session, restart), Ack(1, uaOk));
    EXPECT_EQ(s.Target.Publications, 1);
    EXPECT_NE(TRecordingTarget::OnAir().RtAbFlag, flag)
        << "the same text shown afresh, as its flag bit asked, once";
    EXPECT_EQ(Send(s.Session, Frame(4, "07 00 00 02")), Ack(4, uaOk));
    EXPECT_EQ(s.Session.FramesLost(), 2u);
    EXPECT_EQ(Send(s.Session, Frame(255, "07 00 00 03")), Ack(255, uaOk));
    EXPECT_EQ(Send(s.Session, Frame(1, "07 00 00 04")), Ack(1, uaOk)) << "1 follows 255";
    EXPECT_EQ(s.Session.FramesLost(), 252u);
}

// Texts added take turns, each for the whole transmissions it asked for;
// the buffer holds eight and refuses a ninth; a text set elsewhere ends it.
TEST(UecpSession, AddedTextsTakeTurnsByTheirTransmissions) {
    TRecordingTarget target;
    TRadioTextBuffer buffer;
    TUecpSession session(target, 0, 0, &buffer);
    // "One" twice (flags 0 0100), then "Two" and "Three" added, once each.
    EXPECT_TRUE(Send(session, Frame(1, "0A 00 00 04 04 4F 6E 65 "
                                       "0A 00 00 04 42 54 77 6F 0A 00 00 06 42 54 68 72 65 65"))
                    .empty());
    EXPECT_EQ(target.Settings.Rt, "One");
    ASSERT_EQ(buffer.Size(), 3u);

    std::vector<std::string> onAir;
    for (uint32_t sent = 0; sent <= 12; ++sent)
        if (const std::optional<std::string> next = buffer.Advance(sent, target.Settings.Rt)) {
            target.Settings.Rt = *next;
            onAir.push_back(*next + "@" + std::to_string(sent));
        }
    // One more than asked: the turn of the text before may end after the change.
    EXPECT_EQ(onAir, (std::vector<std::string>{"Two@3", "Three@5", "One@7", "Two@10", "Three@12"}));

    Send(session, Frame(2, "2C 01"));
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(Send(session, Frame(static_cast<uint8_t>(i), "0A 00 00 02 40 41")),
                  Ack(static_cast<uint8_t>(i), uaOk));
    EXPECT_EQ(Send(session, Frame(8, "0A 00 00 02 40 42")), Ack(8, uaBufferOverflow));
    EXPECT_EQ(buffer.Size(), TRadioTextBuffer::kMaxTexts);

    EXPECT_EQ(buffer.Advance(100, "Set by a line command"), std::nullopt);
    EXPECT_EQ(buffer.Size(), 0u) << "a text from elsewhere ends the turns";
}

TEST(UecpSession, AChangeReachesTheEncodersNextGroup) {
    TAcknowledging s;
    Send(s.Session, test::Concatenated(Hex(test::kPsFrame), Hex(test::kRtFrame)));
    const TRdsContent onAir = TRecordingTarget::OnAir();
    EXPECT_EQ(onAir.Ps, RdsServiceName("QUORVEL"));
    EXPECT_EQ(onAir.Rt, RdsRadioText("Hello World!"));
}

}  // namespace
}  // namespace quorvel
