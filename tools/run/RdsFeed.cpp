#include "tools/run/RdsFeed.h"

#include <cstdio>

#include "settings/PrintableText.h"
#include "signal/RdsParams.h"

namespace quorvel {

namespace {

std::string Quoted(const std::string& text) {
    return "\"" + PrintableText(text) + "\"";
}

// Everything but the text: a new RadioText alone is told as such.
bool SameButText(TRdsSettings a, TRdsSettings b) {
    a.Rt = b.Rt;
    a.RtFile = b.RtFile;
    return a == b;
}

}  // namespace

std::string RdsDescription(const TRdsSettings& settings) {
    char level[32];
    std::snprintf(level, sizeof level, "level %g %%",
                  RdsLevelPercentFromTenths(settings.LevelTenths));
    std::string text = "PI " + RdsPiText(settings.Pi) + ", PS " + Quoted(settings.Ps) + ", PTY " +
                       std::to_string(settings.Pty);
    if (settings.Tp)
        text += ", TP";
    if (settings.Ta)
        text += ", TA";
    if (settings.Ct)
        text += ", CT";
    if (!settings.AfTenths.empty())
        text += ", AF " + RdsAfListText(settings.AfTenths);
    if (settings.Ecc != 0)
        text += ", ECC " + RdsEccText(settings.Ecc);
    if (settings.RtPlus == TRdsRtPlusMode::FromText)
        text += ", RT+ from the text";
    else if (settings.RtPlus == TRdsRtPlusMode::Tags)
        text += ", RT+ tags";
    return text + ", " + level;
}

std::string TRdsFeed::Summary() const {
    return Settings.On ? "RDS PI " + RdsPiText(Settings.Pi) : "RDS off";
}

// A file not read yet (named anew by SIGHUP, and unreadable) leaves the text on air.
std::string TRdsFeed::RadioText() const {
    if (!File)
        return Settings.Rt;
    return File->HasText() ? File->Text() : OnAir;
}

void TRdsFeed::Publish() {
    OnAir = RadioText();
    PublishRds(Settings, OnAir);
}

bool TRdsFeed::Begin(const TRdsSettings& settings, std::string& error) {
    Settings = settings;
    File.reset();
    if (Settings.On && !Settings.RtFile.empty()) {
        File = std::make_unique<TRadioTextFile>(Settings.RtFile);
        if (File->Look() == TRadioTextFile::TLook::Unreadable) {
            error = File->Problem();
            Settings.On = false;
            File.reset();
            return false;
        }
    }
    Publish();
    // The time goes out with the first groups, not only after the first minute.
    if (Settings.On && Settings.Ct)
        PublishRdsClock(std::time(nullptr));
    return true;
}

void TRdsFeed::TellOn() {
    if (Settings.On)
        Event(OnLine(), false);
}

std::string TRdsFeed::OnLine() const {
    return "RDS on: " + RdsDescription(Settings) + ", RadioText " + Quoted(OnAir) +
           (File ? " from " + Quoted(Settings.RtFile) : "");
}

void TRdsFeed::Change(const TRdsSettings& settings) {
    const TRdsSettings before = Settings;
    const std::string textBefore = OnAir;
    Settings = settings;
    if (!Settings.On || Settings.RtFile.empty()) {
        File.reset();
    } else if (!File || before.RtFile != Settings.RtFile) {
        File = std::make_unique<TRadioTextFile>(Settings.RtFile);
    }
    if (File)
        LookAtFile(false);
    Publish();

    if (before.On != Settings.On) {
        Event(Settings.On ? OnLine() : "RDS off", true);
    } else if (Settings.On && !SameButText(before, Settings)) {
        Event("RDS changed: " + RdsDescription(Settings), false);
    }
    if (before.On && Settings.On && OnAir != textBefore)
        Event("RadioText " + Quoted(OnAir), false);
}

// tellChange: a new text is an event (the settings' own change tells it otherwise).
void TRdsFeed::LookAtFile(bool tellChange) {
    const std::string before = OnAir;
    switch (File->Look()) {
        case TRadioTextFile::TLook::Same:
            return;
        case TRadioTextFile::TLook::Unreadable:
            Event(File->Problem() + "; RadioText " + Quoted(OnAir) + " stays on air", true);
            return;
        case TRadioTextFile::TLook::Back:
            Event("the RadioText file " + Quoted(Settings.RtFile) + " can be read again", true);
            break;
        case TRadioTextFile::TLook::Changed:
            break;
    }
    if (!tellChange || File->Text() == before)
        return;
    Publish();
    Event("RadioText " + Quoted(OnAir), false);
}

void TRdsFeed::Tick(std::chrono::system_clock::time_point now, const TFramePlayingIn& frame) {
    if (!Settings.On)
        return;
    if (File)
        LookAtFile(true);
    if (!Settings.Ct)
        return;
    const int64_t nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    if (ClockSet)
        PublishStreamingClock(nanoseconds + ClockShift * int64_t{1000000000}, ClockOffsetSeconds,
                              frame);
    else
        PublishStreamingClock(nanoseconds, frame);
}

void TRdsFeed::Tick(std::time_t utc) {
    Tick(std::chrono::system_clock::from_time_t(utc), [](double, int64_t&) { return false; });
}

void TRdsFeed::SetClock(std::time_t utc, int localOffsetSeconds) {
    ClockSet = true;
    ClockShift = utc - std::time(nullptr);
    ClockOffsetSeconds = localOffsetSeconds;
    Event("RDS clock set by a control protocol", false);
}

}  // namespace quorvel
