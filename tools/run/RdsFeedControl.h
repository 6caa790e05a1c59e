#pragma once
// The control protocols' way into quorvel-run: their changes go through the
// RDS feed, the path SIGHUP's settings take, so they reach the encoder's next
// group and the events log alike.

#include "control/RdsControlTarget.h"
#include "signal/RdsParams.h"
#include "signal/RdsStage.h"
#include "tools/run/RdsFeed.h"

namespace quorvel {

class TRdsFeedControl : public TRdsControlTarget {
  public:
    explicit TRdsFeedControl(TRdsFeed& feed) : Feed(feed) {}

    const TRdsSettings& Rds() const override { return Feed.Current(); }
    void PutOnAir(const TRdsSettings& settings, bool restartText) override {
        if (restartText)
            RestartRdsText();
        Feed.Change(settings);
    }
    void SetClock(std::time_t utc, int localOffsetSeconds) override {
        Feed.SetClock(utc, localOffsetSeconds);
    }
    uint32_t TextsSent() const override { return RdsTextsSent(); }

  private:
    TRdsFeed& Feed;
};

}  // namespace quorvel
