// The interruption label beside the "Monitor" box: how often the stream broke
// since the user pressed Start, and when last. An automatic restart or a backlog
// removed at once is a gap on the air, which only the hidden service panel
// counted before; whoever looks after the station sees it here.
//
// The engine's counters are relaxed atomics that its threads raise; the
// read-out tick reads them on the UI thread, so the audio side never waits.

#include <QLocale>
#include <ctime>

#include "window/InterruptionCaption.h"
#include "window/MainForm.h"

namespace quorvel {
namespace {

// Dark red on the button face: seen at a glance, readable in any case.
const QColor kInterruptionColour(192, 0, 0);

TClockTime LocalClockTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec};
}

std::string GroupSeparator(const QLocale& locale) {
    if (locale.numberOptions() & QLocale::OmitGroupSeparator) {
        return {};
    }
    return locale.groupSeparator().toStdString();
}

}  // namespace

uint64_t TMainForm::InterruptionsCounted() const {
    const int32_t restarts = engine_->Rc.load(std::memory_order_relaxed);
    const uint32_t backlogs = engine_->BacklogDrops.load(std::memory_order_relaxed);
    return uint64_t(restarts > 0 ? restarts : 0) + backlogs;
}

void TMainForm::ClearInterruptions() {
    // The engine has set its counters back to 0 with the user's Start.
    interruptionsSeen_ = 0;
    interruptionsWatched_ = true;
    ShowInterruptionCaption();
}

void TMainForm::WatchInterruptions() {
    if (!interruptionsWatched_) {
        return;  // nothing has run yet, so there is nothing to tell
    }
    const uint64_t counted = InterruptionsCounted();
    if (counted == interruptionsSeen_) {
        return;
    }
    // The tick sees a rise within a second of it: close enough for "when last".
    if (counted > interruptionsSeen_) {
        lastInterruption_ = std::time(nullptr);
    }
    interruptionsSeen_ = counted;
    ShowInterruptionCaption();
}

void TMainForm::ShowInterruptionCaption() {
    const std::string caption = InterruptionCaption(
        interruptionsSeen_, LocalClockTime(lastInterruption_), GroupSeparator(QLocale()));
    InterruptionLabel->setText(QString::fromStdString(caption));
    QPalette palette = InterruptionLabel->palette();
    palette.setColor(QPalette::WindowText, interruptionsSeen_ > 0
                                               ? kInterruptionColour
                                               : this->palette().color(QPalette::WindowText));
    InterruptionLabel->setPalette(palette);
}

}  // namespace quorvel
