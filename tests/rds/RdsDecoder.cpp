#include "tests/rds/RdsDecoder.h"

#include <algorithm>
#include <cmath>

#include "tests/rds/RdsFieldReader.h"
#include "tests/rds/RdsSymbols.h"

// From symbols to groups: differential decoding, block synchronisation by the
// offset words, the checkword test and the assembly of whole groups.

namespace quorvel::test {

namespace {

constexpr uint32_t kGenerator = 0x5B9;  // x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1
constexpr uint32_t kBlockMask = (1u << 26) - 1;
constexpr int kBadBlocksToLoseSync = 6;  // in a row

// The remainder of a 26-bit word by the generator: for a block without error,
// the offset word of its position.
uint16_t Syndrome(uint32_t word) {
    for (int bit = 25; bit >= 10; --bit) {
        if (word & (1u << bit))
            word ^= kGenerator << (bit - 10);
    }
    return static_cast<uint16_t>(word & 0x3FF);
}

// The position an offset word stands for (C' as C), or -1.
int PositionOfOffset(uint16_t offset, bool& cPrime) {
    cPrime = offset == kRdsOffsetCPrime;
    switch (offset) {
        case kRdsOffsetA: return rbA;
        case kRdsOffsetB: return rbB;
        case kRdsOffsetC:
        case kRdsOffsetCPrime: return rbC;
        case kRdsOffsetD: return rbD;
        default: return -1;
    }
}


// missing block is dropped.
class TGroupAssembler {
  public:
    explicit TGroupAssembler(TRdsDecoded& result) : Result(result), Fields(result) {}

    void Block(int position, uint16_t information, bool good, size_t startSample) {
        if (position == rbA) {
            Current = {};
            Current.StartSample = startSample;
            Next = rbA;
        }
        if (position != Next) {
            Next = -1;
            return;
        }
        if (!good) {
            Next = -1;
            return;
        }
        Current.Blocks[position] = information;
        Next = position + 1;
        if (position == rbD) {
            Current.Type = static_cast<uint8_t>(Current.Blocks[rbB] >> 12);
            Current.VersionB = (Current.Blocks[rbB] >> 11) & 1;
            Result.Groups.push_back(Current);
            Fields.Read(Current);
            Next = -1;
        }
    }

  private:
    TRdsDecoded& Result;
    TRdsFieldReader Fields;
    TRdsGroup Current;
    int Next = -1;
};

// Finds the block boundaries by the offset words (two blocks in sequence, 26
// bits apart), then checks every block at its expected place.
//
// A bit whose symbol or whose predecessor's was too weak to read (before the
// data channel began) is doubtful: differential decoding had no reference for
// it. When step is found, the blocks just before are read back from a short
// history, one doubtful bit taken the other way if that makes the block
// check; so a group sent from the very first bit is not lost.
class TBlockSynchroniser {
  public:
    explicit TBlockSynchroniser(TRdsDecoded& result) : Result(result), Groups(result) {}

    void Bit(bool bit, bool doubtful, size_t sample) {
        Register = ((Register << 1) | (bit ? 1u : 0u)) & kBlockMask;
        History[BitCount % kHistoryBits] = {bit, doubtful, sample};
        ++BitCount;
        if (BitCount < 26)
            return;
        const size_t blockStart = History[(BitCount - 26) % kHistoryBits].Sample;
        bool cPrime = false;
        const int position = PositionOfOffset(Syndrome(Register), cPrime);
        const uint16_t information = static_cast<uint16_t>(Register >> 10);
        if (!InSync) {
            Search(position, information, blockStart);
            return;
        }
        if (BitCount - LastBlockEnd < 26)
            return;
        LastBlockEnd = BitCount;
        ExpectedPosition = (ExpectedPosition + 1) % 4;
        const bool good = position == ExpectedPosition;
        Groups.Block(ExpectedPosition, information, good, blockStart);
        if (good) {
            ++Result.GoodBlocks;
            BadInARow = 0;
        } else {
            ++Result.BadBlocks;
            if (++BadInARow >= kBadBlocksToLoseSync) {
                InSync = false;
                Candidates.clear();
            }
        }
    }

  private:
    static constexpr size_t kHistoryBits = 256;  // the three blocks before a pair, and more

    struct TBitRecord {
        bool Value = false, Doubtful = false;
        size_t Sample = 0;
    };

    struct TCandidate {
        size_t End;  // BitCount at its last bit
        int Position;
        uint16_t Information;
        size_t Start;
    };

    struct TRecovered {
        int Position;
        uint16_t Information;
        size_t Start;
    };

    // The block of 26 bits ending before bit `end`, checked against
    // `position`; at most one doubtful bit is taken the other way.
    bool ReadBack(size_t end, int position, TRecovered& block) const {
        if (end < 26 || BitCount - (end - 26) > kHistoryBits)
            return false;
        uint32_t word = 0;
        int doubtful = -1, doubtfulCount = 0;
        for (size_t i = end - 26; i < end; ++i) {
            const TBitRecord& r = History[i % kHistoryBits];
            word = (word << 1) | (r.Value ? 1u : 0u);
            if (r.Doubtful) {
                doubtful = static_cast<int>(end - 1 - i);
                ++doubtfulCount;
            }
        }
        auto fits = [&](uint32_t w) {
            bool cPrime = false;
            return PositionOfOffset(Syndrome(w), cPrime) == position;
        };
        if (!fits(word)) {
            if (doubtfulCount != 1 || !fits(word ^ (1u << doubtful)))
                return false;
            word ^= 1u << doubtful;
        }
        block = {position, static_cast<uint16_t>(word >> 10),
                 History[(end - 26) % kHistoryBits].Sample};
        return true;
    }

    // The blocks of the same group before the first block of a pair in step.
    std::vector<TRecovered> BlocksBefore(const TCandidate& first) const {
        std::vector<TRecovered> blocks;
        size_t end = first.End - 26;
        for (int position = first.Position - 1; position >= rbA; --position, end -= 26) {
            TRecovered block;
            if (!ReadBack(end, position, block))
                break;
            blocks.insert(blocks.begin(), block);
        }
        return blocks;
    }

    void Search(int position, uint16_t information, size_t blockStart) {
        if (position < 0)
            return;
        for (const TCandidate& c : Candidates) {
            if (c.End + 26 == BitCount && (c.Position + 1) % 4 == position) {
                InSync = true;
                const std::vector<TRecovered> before = BlocksBefore(c);
                if (!Result.Synchronised) {
                    Result.Synchronised = true;
                    Result.SyncSample = before.empty() ? c.Start : before.front().Start;
                }
                for (const TRecovered& b : before)
                    Groups.Block(b.Position, b.Information, true, b.Start);
                Groups.Block(c.Position, c.Information, true, c.Start);
                Groups.Block(position, information, true, blockStart);
                Result.GoodBlocks += 2 + before.size();
                LastBlockEnd = BitCount;
                ExpectedPosition = position;
                BadInARow = 0;
                Candidates.clear();
                return;
            }
        }
        // Only the last block length matters.
        std::erase_if(Candidates, [&](const TCandidate& c) { return c.End + 26 < BitCount; });
        Candidates.push_back({BitCount, position, information, blockStart});
    }

    TRdsDecoded& Result;
    TGroupAssembler Groups;
    uint32_t Register = 0;
    size_t BitCount = 0;
    std::array<TBitRecord, kHistoryBits> History{};
    bool InSync = false;
    size_t LastBlockEnd = 0;
    int ExpectedPosition = 0;
    int BadInARow = 0;
    std::vector<TCandidate> Candidates;
};

// A symbol weaker than this part of a strong one carries no data (the data
// channel has not begun, or has ended). Strong: stronger than nine in ten, so
// that a recording mostly without data still has a measure.
constexpr double kWeakSymbol = 0.25;

double StrongSymbol(const std::vector<TRdsSymbol>& symbols) {
    std::vector<double> strengths;
    strengths.reserve(symbols.size());
    for (const TRdsSymbol& s : symbols) strengths.push_back(std::fabs(s.Value));
    if (strengths.empty())
        return 0.0;
    const auto ninth = strengths.begin() + strengths.size() * 9 / 10;
    std::nth_element(strengths.begin(), ninth, strengths.end());
    return *ninth;
}

}  // namespace

uint16_t RdsCheckword(uint16_t information, uint16_t offsetWord) {
    return static_cast<uint16_t>(Syndrome(static_cast<uint32_t>(information) << 10) ^ offsetWord);
}

TRdsDecoded DecodeRds(const float* samples, size_t frames, size_t stride) {
    TRdsDecoded result;
    const TRdsSymbols read = ReadRdsSymbols(samples, frames, stride);
    const std::vector<TRdsSymbol>& symbols = read.Symbols;
    result.CarrierPhaseDegrees = read.CarrierPhaseDegrees;
    TBlockSynchroniser blocks(result);
    const double weak = kWeakSymbol * StrongSymbol(symbols);
    // Differential decoding: a data 1 is a change of symbol polarity.
    for (size_t k = 1; k < symbols.size(); ++k) {
        const bool change = (symbols[k].Value > 0.0) != (symbols[k - 1].Value > 0.0);
        const bool doubtful =
            std::fabs(symbols[k].Value) < weak || std::fabs(symbols[k - 1].Value) < weak;
        blocks.Bit(change, doubtful, symbols[k].Sample);
    }
    return result;
}

}  // namespace quorvel::test
