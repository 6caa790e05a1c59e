#pragma once
// A control target for the tests: it keeps the settings, publishes them for
// the encoder as the program's feeds do, and counts what it was asked.

#include <optional>

#include "control/RdsControlTarget.h"
#include "signal/RdsParams.h"

namespace quorvel::test {

class TRecordingTarget : public TRdsControlTarget {
  public:
    explicit TRecordingTarget(TRdsSettings settings = Station()) : Settings(std::move(settings)) {
        ResetRdsParams();
        PublishRds(Settings, Settings.Rt);
    }
    ~TRecordingTarget() override { ResetRdsParams(); }

    static TRdsSettings Station() {
        TRdsSettings s;
        s.On = true;
        s.Pi = 0xC201;
        s.Ps = "QUORVEL";
        s.Rt = "Before";
        return s;
    }

    const TRdsSettings& Rds() const override { return Settings; }
    void PutOnAir(const TRdsSettings& settings, bool restartText) override {
        Settings = settings;
        ++Publications;
        if (restartText)
            RestartRdsText();
        PublishRds(Settings, Settings.Rt);
    }
    void SetClock(std::time_t utc, int localOffsetSeconds) override {
        Clock = utc;
        ClockOffset = localOffsetSeconds;
    }

    uint32_t TextsSent() const override { return Sent; }

    // What the encoder would send at its next group.
    static TRdsContent OnAir() {
        TRdsContent content;
        ReadRdsContent(content);
        return content;
    }

    TRdsSettings Settings;
    int Publications = 0;
    std::optional<std::time_t> Clock;
    int ClockOffset = 0;
    uint32_t Sent = 0;  // the whole texts the encoder has sent, as a test says
};

}  // namespace quorvel::test
