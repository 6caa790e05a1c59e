#pragma once
// A new RadioText from a control protocol, the same whichever protocol sends
// it: it takes the place of a RadioText file the settings name, and
// RadioText+ tags set by hand, which point into the text they were set for,
// are dropped until new ones come (tags read from the text follow it).

#include <string>

#include "signal/RdsSettings.h"

namespace quorvel {

inline void ChangeRadioText(TRdsSettings& settings, const std::string& text) {
    if (settings.RtPlus == TRdsRtPlusMode::Tags && (text != settings.Rt || !settings.RtFile.empty()))
        settings.RtPlusTags = {};
    settings.Rt = text;
    settings.RtFile.clear();
}

}  // namespace quorvel
