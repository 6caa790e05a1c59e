#pragma once
// What quorvel-run sends as RDS while it streams: the settings of the command
// line and the settings file, with the RadioText from its file when one is
// named, published to the encoder at the start, whenever the file's text
// changes, and when SIGHUP brings other settings; with the clock on, the time
// every second. Each change is an event of the events log; a RadioText file
// that disappears or cannot be read keeps the last text on air and says so
// once, and once again when it is back.

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "settings/RadioTextFile.h"
#include "signal/RdsSettings.h"
#include "signal/StreamClockTime.h"

namespace quorvel {

class TRdsFeed {
  public:
    // event(text, noteworthy): as TEventLog::Event takes it.
    using TEventSink = std::function<void(const std::string&, bool)>;
    explicit TRdsFeed(TEventSink event) : Event(std::move(event)) {}

    // The start's settings, published at once. False with one line in `error`
    // when RDS is on and its RadioText file cannot be read: then nothing is sent.
    bool Begin(const TRdsSettings& settings, std::string& error);
    // The events log's line for RDS on, once the stream has started.
    void TellOn();
    // Settings read again (SIGHUP): published for the encoder's next group. A
    // RadioText file that cannot be read keeps the text on air, and says so.
    void Change(const TRdsSettings& settings);
    // Once a second while streaming: the RadioText file looked at, the clock
    // published when it is on, its minutes on their edges where `frame` tells
    // when the encoder's frames leave the output (see StreamClockTime.h).
    void Tick(std::chrono::system_clock::time_point now, const TFramePlayingIn& frame);
    // The same for an output that cannot tell: each minute at the next group.
    void Tick(std::time_t utc);

    // For the stream's description: "RDS off" or "RDS PI C201".
    std::string Summary() const;

    // The settings on air (a control protocol starts its changes from them).
    const TRdsSettings& Current() const { return Settings; }
    // The clock a control protocol set: the clock time groups follow it, the
    // system clock moved by the difference, from the next tick on.
    void SetClock(std::time_t utc, int localOffsetSeconds);

  private:
    void Publish();
    void LookAtFile(bool tellChange);
    std::string RadioText() const;
    std::string OnLine() const;

    TEventSink Event;
    TRdsSettings Settings;
    std::unique_ptr<TRadioTextFile> File;  // when RDS is on and the text has a file
    std::string OnAir;                     // the RadioText published last
    bool ClockSet = false;                 // a protocol set the clock:
    std::time_t ClockShift = 0;            // its time less the system's
    int ClockOffsetSeconds = 0;            // and its local offset
};

// "PI C201, PS "QUORVEL", PTY 10, TP, TA, CT, level 4 %": what the events log
// says of the settings (AF, ECC and RT+ only when set).
std::string RdsDescription(const TRdsSettings& settings);

}  // namespace quorvel
