// The UECP parser against input nobody should send: random bytes and good
// frames broken at random, many times over, through the whole session down
// to the settings. Nothing may crash (the sanitizer builds watch every read),
// the reader never holds more than a frame, every broken frame is refused,
// and a good frame after any garbage is still taken.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "control/UecpSession.h"
#include "tests/control/RecordingTarget.h"
#include "tests/control/UecpTestFrames.h"

namespace quorvel {
namespace {

using test::Hex;
using test::TRecordingTarget;

// Good frames of every element this encoder knows, and one it does not.
std::vector<std::vector<uint8_t>> Seeds() {
    return {Hex(test::kPsFrame),
            Hex(test::kRtFrame),
            Hex(test::kPiFrame),
            Hex(test::kModeFrame),
            EncodeUecpFrame({0, 9, Hex("03 00 00 01 07 00 00 1F 0A 00 00 00")}),
            EncodeUecpFrame({0, 10, Hex("0D 19 0C 11 14 1E 00 00 02")}),
            EncodeUecpFrame({0, 11, Hex("13 00 00 03 E2 01 02")})};
}

std::vector<uint8_t> Mutated(std::vector<uint8_t> frame, std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    const int changes = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < changes && !frame.empty(); ++i) {
        const size_t at = std::uniform_int_distribution<size_t>(0, frame.size() - 1)(random);
        switch (std::uniform_int_distribution<int>(0, 4)(random)) {
            case 0: frame[at] = static_cast<uint8_t>(byte(random)); break;
            case 1: frame[at] ^= static_cast<uint8_t>(1 << (byte(random) % 8)); break;
            case 2: frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(at)); break;
            case 3:
                frame.insert(frame.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<uint8_t>(0xFD + byte(random) % 3));
                break;
            default: frame.resize(at); break;
        }
    }
    return frame;
}

TEST(UecpFuzz, RandomAndBrokenFramesNeverHarmTheSession) {
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::vector<std::vector<uint8_t>> seeds = Seeds();
    TRecordingTarget target;
    TUecpSession session(target);
    std::vector<uint8_t> replies;
    size_t mostHeld = 0, fed = 0;
    auto feed = [&](const std::vector<uint8_t>& bytes) {
        // Cut where a network might: into pieces of any size.
        for (size_t at = 0; at < bytes.size();) {
            const size_t piece = std::min<size_t>(
                bytes.size() - at, std::uniform_int_distribution<size_t>(1, 64)(random));
            session.Feed(bytes.data() + at, piece, replies);
            at += piece;
            mostHeld = std::max(mostHeld, session.HeldBytes());
        }
        fed += bytes.size();
        // The answers a client would have taken away.
        EXPECT_LE(replies.size(), 64u * (fed / 2 + 1));
        replies.clear();
    };
    for (int round = 0; round < 20000; ++round) {
        if (round % 3 == 0) {
            std::vector<uint8_t> noise(std::uniform_int_distribution<size_t>(0, 300)(random));
            for (uint8_t& b : noise) b = static_cast<uint8_t>(byte(random));
            feed(noise);
        } else {
            feed(Mutated(seeds[round % seeds.size()], random));
        }
        EXPECT_LE(mostHeld, kUecpMaxFrameBytes);
        if (HasFailure())
            return;
    }
    const TRdsSettings& s = target.Rds();
    EXPECT_LE(s.Pty, 31);
    EXPECT_LE(RdsCharacters(s.Ps).size(), 8u);
    EXPECT_LE(RdsCharacters(s.Rt).size(), 64u);
    std::printf("%zu bytes fed: %zu frames taken, %zu refused\n", fed, session.FramesTaken(),
                session.FramesRefused());
    EXPECT_GT(session.FramesRefused(), 10000u);

    // After all of it a good frame is taken as ever.
    const std::vector<uint8_t> close = Hex("FF");  // ends whatever was left open
    session.Feed(close.data(), close.size(), replies);
    const std::vector<uint8_t> ps = EncodeUecpFrame({0, 0, Hex("02 00 00 46 55 5A 5A 45 44 20 20")});
    session.Feed(ps.data(), ps.size(), replies);
    EXPECT_EQ(target.Rds().Ps, "FUZZED  ");
}

}  // namespace
}  // namespace quorvel
