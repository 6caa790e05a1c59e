// Lines cut from a byte stream wherever the network cut it, and bounded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/LineReader.h"

namespace quorvel {
namespace {

struct TReceived {
    std::vector<std::string> Lines;
    int TooLong = 0;
};

TReceived FeedInPieces(TLineReader& reader, const std::string& bytes, size_t piece) {
    TReceived received;
    for (size_t at = 0; at < bytes.size(); at += piece)
        reader.Feed(std::string_view(bytes).substr(at, piece), [&](std::string_view line, bool tooLong) {
            if (tooLong)
                ++received.TooLong;
            else
                received.Lines.emplace_back(line);
        });
    return received;
}

TEST(LineReader, LinesComeWholeHoweverTheBytesAreCut) {
    const std::string bytes = "PS=ONE\r\nRT=two words\n\nPTY=3\nPI=";
    for (const size_t piece : {1u, 2u, 5u, 100u}) {
        SCOPED_TRACE(piece);
        TLineReader reader;
        const TReceived r = FeedInPieces(reader, bytes, piece);
        EXPECT_EQ(r.Lines, (std::vector<std::string>{"PS=ONE", "RT=two words", "", "PTY=3"}));
        EXPECT_EQ(r.TooLong, 0);
        EXPECT_EQ(reader.HeldBytes(), 3u) << "the unfinished line waits";
    }
}

TEST(LineReader, AnOverlongLineIsToldOnceAndSkippedToItsEnd) {
    TLineReader reader;
    const std::string overlong(5 * TLineReader::kMaxLineBytes, 'x');
    size_t mostHeld = 0;
    TReceived r;
    const std::string bytes = "PS=A\n" + overlong + "\nPS=B\n";
    for (const char c : bytes) {
        reader.Feed(std::string_view(&c, 1), [&](std::string_view line, bool tooLong) {
            tooLong ? ++r.TooLong : (r.Lines.emplace_back(line), 0);
        });
        mostHeld = std::max(mostHeld, reader.HeldBytes());
    }
    EXPECT_EQ(r.Lines, (std::vector<std::string>{"PS=A", "PS=B"}));
    EXPECT_EQ(r.TooLong, 1);
    EXPECT_LE(mostHeld, TLineReader::kMaxLineBytes);
    // A line of exactly the limit is still a line.
    TLineReader exact;
    const TReceived e = FeedInPieces(exact, std::string(TLineReader::kMaxLineBytes, 'y') + "\n", 7);
    EXPECT_EQ(e.TooLong, 0);
    ASSERT_EQ(e.Lines.size(), 1u);
}

}  // namespace
}  // namespace quorvel
