#pragma once
// Follows one device's sample clock from the moments its buffers ended.
//
// Readings (frames so far, time of the last one) lie on a line whose slope is
// the device's true frame period. Hosts report these moments with a little
// jitter and, now and then, a step: a sound server's latency estimate jumps by
// a few milliseconds, or the device really lost time. So the readings are cut
// into pieces at every step, and one slope is fitted to all pieces of the last
// one to two minutes together (least squares, each piece with its own offset):
// a step moves the line at once and never bends the slope. The owner learns of
// a step from Observe's result, and how well the host tells the time from
// Scatter(): some hosts stamp buffers with the moment their callback ran, which
// wanders by milliseconds in a saw-tooth, and such stamps are no ground for a
// rate estimate.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvel {

class TClockTrack {
  public:
    // Seconds per frame at the nominal rate.
    static constexpr double kNominalPeriod = 1.0 / 192000.0;
    // A reading this far off the line starts a new piece.
    static constexpr double kStepSeconds = 0.0015;
    // The slope is fitted from this many readings on; nominal before.
    static constexpr uint32_t kFitReadings = 3;
    // Readings are kept in windows of this length; the fit uses the current and
    // the previous one, so a slowly wandering clock is followed.
    static constexpr double kWindowSeconds = 60.0;
    // Readings the scatter is averaged over.
    static constexpr double kScatterReadings = 200;

    void Reset() { *this = TClockTrack{}; }

    uint32_t Readings() const { return readings_; }
    // Seconds from the first reading to the last.
    double Span() const { return readings_ == 0 ? 0.0 : lastTime_ - firstTime_; }
    double Period() const { return period_; }
    // How far readings lie off their piece's line, recently (root mean square,
    // seconds): a host that tells the time well stays far below a millisecond.
    double Scatter() const { return std::sqrt(scatter_); }

    // The moment the frame `frames` of the stream ends, on the line.
    double TimeOf(double frames) const { return piece_.MeanT + (frames - piece_.MeanF) * period_; }

    // Frames `frames` of the stream had ended at `time`. Returns the step (the
    // reading's distance from the line) when it started a new piece, else 0.
    double Observe(double frames, double time) {
        double step = 0;
        if (readings_ == 0) {
            firstTime_ = time;
            windowStart_ = time;
        } else {
            const double offLine = time - TimeOf(frames);
            // Off the line once the slope is fitted; before, it is only nominal.
            if (readings_ > kFitReadings) {
                const double weight = std::min<double>(readings_ - kFitReadings, kScatterReadings);
                scatter_ += (offLine * offLine - scatter_) / weight;
            }
            if (std::fabs(offLine) > kStepSeconds) {
                step = offLine;
                current_.Fold(piece_);
                piece_ = TPiece{};
            }
        }
        ++readings_;
        lastTime_ = time;
        if (time - windowStart_ > kWindowSeconds) {
            current_.Fold(piece_);
            previous_ = current_;
            current_ = TWindow{};
            piece_ = TPiece{};
            windowStart_ = time;
        }
        piece_.Add(frames, time);
        Fit();
        return step;
    }

  private:
    // One piece of readings on a line of its own offset: means and centred sums.
    struct TPiece {
        double N = 0, MeanF = 0, MeanT = 0, Sff = 0, Sft = 0;
        void Add(double f, double t) {
            N += 1;
            const double df = f - MeanF;
            MeanF += df / N;
            MeanT += (t - MeanT) / N;
            Sff += df * (f - MeanF);
            Sft += df * (t - MeanT);
        }
    };
    struct TWindow {
        double Sff = 0, Sft = 0;
        void Fold(const TPiece& piece) {
            Sff += piece.Sff;
            Sft += piece.Sft;
        }
    };

    void Fit() {
        const double sff = previous_.Sff + current_.Sff + piece_.Sff;
        const double sft = previous_.Sft + current_.Sft + piece_.Sft;
        if (readings_ >= kFitReadings && sff > 0)
            period_ = sft / sff;
    }

    uint32_t readings_ = 0;
    double firstTime_ = 0, lastTime_ = 0, windowStart_ = 0;
    double period_ = kNominalPeriod;
    double scatter_ = 0;
    TPiece piece_;
    TWindow current_, previous_;
};

}  // namespace quorvel
