#include "signal/RdsParams.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr auto kRelease = std::memory_order_release;
constexpr auto kAcquire = std::memory_order_acquire;

// The published content, field by field; see the header for the sequence count.
struct TRdsShared {
    std::atomic<uint32_t> Sequence{0};
    std::atomic<bool> On{false};
    std::atomic<uint16_t> Pi{0};
    std::atomic<uint8_t> Pty{0};
    std::atomic<bool> Tp{false}, Ta{false}, Ct{false};
    std::array<std::atomic<uint8_t>, 8> Ps{};
    std::array<std::atomic<uint8_t>, 64> Rt{};
    std::atomic<uint8_t> RtLength{0};
    std::atomic<bool> RtAbFlag{false};
    std::atomic<float> Level{0.0f};
    std::array<std::atomic<uint8_t>, 26> AfCodes{};
    std::atomic<uint8_t> AfCodeCount{0};
    std::atomic<uint8_t> Ecc{0};
    std::atomic<bool> RtPlus{false}, RtPlusRunning{false}, RtPlusToggle{false};
    // Type, start and length of each tag.
    std::array<std::atomic<uint8_t>, 6> RtPlusTags{};
    std::atomic<uint64_t> ClockWord{0};
    // The stage frame at which the published minute begins on air; 0: at once.
    std::atomic<uint64_t> ClockEdge{0};
};

TRdsShared Shared;

// What the control thread published last: the A/B flag turns when the text does.
struct TPublisherState {
    TRdsRadioText LastText;
    bool AbFlag = false;
    bool AnyPublished = false;
    bool RestartText = false;  // the next text turns the flag even when it is the same
    TRdsRtPlusItem LastItem;  // the RadioText+ item last running, with its text
    TRdsRadioText LastItemText;
    bool AnyItem = false;
    bool RtPlusToggle = false;
};
TPublisherState Publisher;

void Store(const TRdsContent& c) {
    const uint32_t sequence = Shared.Sequence.load(kRelaxed);
    Shared.Sequence.store(sequence + 1, kRelaxed);
    // Each field is stored with release: a reader that sees any new field sees
    // the odd count too, and so drops its copy.
    Shared.On.store(c.On, kRelease);
    Shared.Pi.store(c.Pi, kRelease);
    Shared.Pty.store(c.Pty, kRelease);
    Shared.Tp.store(c.Tp, kRelease);
    Shared.Ta.store(c.Ta, kRelease);
    Shared.Ct.store(c.Ct, kRelease);
    for (size_t i = 0; i < c.Ps.size(); ++i) Shared.Ps[i].store(c.Ps[i], kRelease);
    for (size_t i = 0; i < c.Rt.Characters.size(); ++i)
        Shared.Rt[i].store(c.Rt.Characters[i], kRelease);
    Shared.RtLength.store(c.Rt.Length, kRelease);
    Shared.RtAbFlag.store(c.RtAbFlag, kRelease);
    Shared.Level.store(c.Level, kRelease);
    for (size_t i = 0; i < c.AfCodes.size(); ++i) Shared.AfCodes[i].store(c.AfCodes[i], kRelease);
    Shared.AfCodeCount.store(c.AfCodeCount, kRelease);
    Shared.Ecc.store(c.Ecc, kRelease);
    Shared.RtPlus.store(c.RtPlus, kRelease);
    Shared.RtPlusRunning.store(c.RtPlusItem.Running, kRelease);
    Shared.RtPlusToggle.store(c.RtPlusToggle, kRelease);
    for (size_t t = 0; t < 2; ++t) {
        Shared.RtPlusTags[3 * t].store(c.RtPlusItem.Tags[t].Type, kRelease);
        Shared.RtPlusTags[3 * t + 1].store(c.RtPlusItem.Tags[t].Start, kRelease);
        Shared.RtPlusTags[3 * t + 2].store(c.RtPlusItem.Tags[t].Length, kRelease);
    }
    Shared.Sequence.store(sequence + 2, std::memory_order_release);
}

// Modified Julian day of a day counted from 1970-01-01 (MJD 40587).
constexpr uint32_t kMjdOfUnixEpoch = 40587;

uint64_t PackClock(const TRdsClock& clock) {
    // Bit 63 marks a published word, so that midnight of day 0 is not "none".
    return (uint64_t{1} << 63) | (uint64_t{clock.Mjd} << 24) | (uint64_t{clock.Hour} << 16) |
           (uint64_t{clock.Minute} << 8) | static_cast<uint8_t>(clock.OffsetHalfHours);
}

}  // namespace

TRdsClock RdsClockAt(std::time_t utc, int localOffsetSeconds) {
    const int64_t seconds = static_cast<int64_t>(utc);
    int64_t days = seconds / 86400;
    int64_t inDay = seconds % 86400;
    if (inDay < 0) {
        inDay += 86400;
        --days;
    }
    TRdsClock clock;
    clock.Mjd = static_cast<uint32_t>(days + kMjdOfUnixEpoch);
    clock.Hour = static_cast<uint8_t>(inDay / 3600);
    clock.Minute = static_cast<uint8_t>(inDay / 60 % 60);
    // The group carries whole half hours, up to 15 h 30 either way.
    int halfHours = localOffsetSeconds / 1800;
    halfHours = halfHours > 31 ? 31 : (halfHours < -31 ? -31 : halfHours);
    clock.OffsetHalfHours = static_cast<int8_t>(halfHours);
    return clock;
}

// The method-A list of `tenths` (at most 25 frequencies; more are left out).
void SetAfCodes(const std::vector<int>& tenths, TRdsContent& content) {
    const size_t count = std::min(tenths.size(), TRdsSettings::kMaxAlternativeFrequencies);
    content.AfCodes.fill(kRdsAfFiller);
    content.AfCodes[0] = static_cast<uint8_t>(kRdsNoAf + count);
    for (size_t i = 0; i < count; ++i) content.AfCodes[i + 1] = RdsAfCode(tenths[i]);
    content.AfCodeCount = static_cast<uint8_t>((count + 2) / 2 * 2);
}

// The item on air, and the toggle bit turned when a new one starts: other
// tags, or the same places in another text.
void SetRtPlus(const TRdsSettings& settings, TRdsContent& content) {
    content.RtPlus = settings.RtPlus != TRdsRtPlusMode::Off;
    if (settings.RtPlus == TRdsRtPlusMode::FromText)
        content.RtPlusItem = RdsRtPlusFromText(content.Rt);
    else if (settings.RtPlus == TRdsRtPlusMode::Tags)
        content.RtPlusItem = RdsRtPlusFromTags(settings.RtPlusTags, content.Rt);
    const TRdsRtPlusItem& item = content.RtPlusItem;
    if (item.Running && !(item == Publisher.LastItem && content.Rt == Publisher.LastItemText)) {
        if (Publisher.AnyItem)
            Publisher.RtPlusToggle = !Publisher.RtPlusToggle;
        Publisher.AnyItem = true;
        Publisher.LastItem = item;
        Publisher.LastItemText = content.Rt;
    }
    // After a pause even the same item again is a new one.
    if (!item.Running)
        Publisher.LastItem = {};
    content.RtPlusToggle = Publisher.RtPlusToggle;
}

void PublishRds(const TRdsSettings& settings, const std::string& radioText) {
    TRdsContent content;
    content.On = settings.On;
    content.Pi = settings.Pi;
    content.Pty = static_cast<uint8_t>(settings.Pty & 31);
    content.Tp = settings.Tp;
    content.Ta = settings.Ta;
    content.Ct = settings.Ct;
    content.Ps = RdsServiceName(settings.Ps);
    content.Rt = RdsRadioText(radioText);
    content.Level = RdsLevelFromTenths(settings.LevelTenths);
    if (Publisher.AnyPublished && (Publisher.RestartText || !(content.Rt == Publisher.LastText)))
        Publisher.AbFlag = !Publisher.AbFlag;
    Publisher.RestartText = false;
    Publisher.LastText = content.Rt;
    Publisher.AnyPublished = true;
    content.RtAbFlag = Publisher.AbFlag;
    SetAfCodes(settings.AfTenths, content);
    content.Ecc = settings.Ecc;
    SetRtPlus(settings, content);
    Store(content);
}

void RestartRdsText() {
    Publisher.RestartText = true;
}

void PublishRdsClock(std::time_t utc) {
    std::tm local{};
    localtime_r(&utc, &local);
    PublishRdsClock(utc, static_cast<int>(local.tm_gmtoff));
}

void PublishRdsClock(std::time_t utc, int localOffsetSeconds) {
    PublishRdsClockAtEdge(utc, localOffsetSeconds, 0);
}

void PublishRdsClockAtEdge(std::time_t utc, int localOffsetSeconds, uint64_t edgeFrame) {
    // The edge first, the word after it with release: an encoder that sees
    // the new word sees its edge.
    Shared.ClockEdge.store(edgeFrame, kRelaxed);
    Shared.ClockWord.store(PackClock(RdsClockAt(utc, localOffsetSeconds)),
                           std::memory_order_release);
}

void PublishRdsClockAtEdge(std::time_t utc, uint64_t edgeFrame) {
    std::tm local{};
    localtime_r(&utc, &local);
    PublishRdsClockAtEdge(utc, static_cast<int>(local.tm_gmtoff), edgeFrame);
}

bool ReadRdsContent(TRdsContent& content) {
    const uint32_t before = Shared.Sequence.load(std::memory_order_acquire);
    if (before & 1)
        return false;
    TRdsContent read;
    read.On = Shared.On.load(kAcquire);
    read.Pi = Shared.Pi.load(kAcquire);
    read.Pty = Shared.Pty.load(kAcquire);
    read.Tp = Shared.Tp.load(kAcquire);
    read.Ta = Shared.Ta.load(kAcquire);
    read.Ct = Shared.Ct.load(kAcquire);
    for (size_t i = 0; i < read.Ps.size(); ++i) read.Ps[i] = Shared.Ps[i].load(kAcquire);
    for (size_t i = 0; i < read.Rt.Characters.size(); ++i)
        read.Rt.Characters[i] = Shared.Rt[i].load(kAcquire);
    read.Rt.Length = Shared.RtLength.load(kAcquire);
    read.RtAbFlag = Shared.RtAbFlag.load(kAcquire);
    read.Level = Shared.Level.load(kAcquire);
    for (size_t i = 0; i < read.AfCodes.size(); ++i) read.AfCodes[i] = Shared.AfCodes[i].load(kAcquire);
    read.AfCodeCount = Shared.AfCodeCount.load(kAcquire);
    read.Ecc = Shared.Ecc.load(kAcquire);
    read.RtPlus = Shared.RtPlus.load(kAcquire);
    read.RtPlusItem.Running = Shared.RtPlusRunning.load(kAcquire);
    read.RtPlusToggle = Shared.RtPlusToggle.load(kAcquire);
    for (size_t t = 0; t < 2; ++t) {
        read.RtPlusItem.Tags[t].Type = Shared.RtPlusTags[3 * t].load(kAcquire);
        read.RtPlusItem.Tags[t].Start = Shared.RtPlusTags[3 * t + 1].load(kAcquire);
        read.RtPlusItem.Tags[t].Length = Shared.RtPlusTags[3 * t + 2].load(kAcquire);
    }
    // The fields were loaded with acquire, so this load cannot move before them.
    if (Shared.Sequence.load(kRelaxed) != before)
        return false;
    content = read;
    return true;
}

uint64_t ReadRdsClockWord() {
    return Shared.ClockWord.load(kRelaxed);
}

TRdsClockDue ReadRdsClockDue() {
    const uint64_t word = Shared.ClockWord.load(std::memory_order_acquire);
    return {word, Shared.ClockEdge.load(kRelaxed)};
}

TRdsClock UnpackRdsClock(uint64_t word) {
    TRdsClock clock;
    clock.Mjd = static_cast<uint32_t>((word >> 24) & 0x7FFFFFFF);
    clock.Hour = static_cast<uint8_t>(word >> 16);
    clock.Minute = static_cast<uint8_t>(word >> 8);
    clock.OffsetHalfHours = static_cast<int8_t>(word & 0xFF);
    return clock;
}

void ResetRdsParams() {
    Publisher = {};
    Store(TRdsContent{});
    Shared.ClockWord.store(0, kRelaxed);
    Shared.ClockEdge.store(0, kRelaxed);
}

}  // namespace quorvel
