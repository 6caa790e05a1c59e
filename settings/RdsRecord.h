#pragma once
// The RDS choices and the carrier precision as the settings file keeps them
// (sections "RDS" and "Signal"), read and written in one place, so that the
// window and quorvel-run read any file alike and with the same readers of a PI,
// a programme type and a level as the command line.
//
// A file without these sections reads as RDS off and the carriers as they have
// always been built. A value that cannot be read is reported, never guessed:
// the setting keeps its default and the file keeps its text, because the window
// writes back only what the user changed (WriteRdsRecordChanges).

#include <string>

#include "settings/ProfileFile.h"
#include "signal/ChainParams.h"
#include "signal/RdsSettings.h"

namespace quorvel {

// The file's RDS settings over `defaults`: a missing key keeps the default.
// RDS is on when "Enabled" is (a missing "Enabled" is on when the file has a
// "PI", else the default's) and a PI is known. Every value that is present
// but unreadable keeps the default and adds one clause to `problem`, which
// names the key and the accepted form; clauses are joined by "; ", and
// `problem` is left empty when all is well.
TRdsSettings ReadRdsRecord(const TProfileFile& file, const TRdsSettings& defaults,
                           std::string& problem);

// Writes every key of the section; stops at the first key that cannot be
// written (false), keeping those before it written.
bool WriteRdsRecord(TProfileFile& file, const TRdsSettings& settings);

// Writes only what differs from `asRead` (what ReadRdsRecord gave at the
// start), so a file without the section stays without it and a value the
// reader could not take stays as the user wrote it until the user sets that
// setting. Whenever anything is written, "Enabled" is written too, and "PI"
// whenever RDS is on, so the section read back means what the user chose.
// True when nothing needed writing.
bool WriteRdsRecordChanges(TProfileFile& file, const TRdsSettings& settings,
                           const TRdsSettings& asRead);

// "PreciseCarriers" of the "Signal" section: the carrier tables' precision.
// Missing: `fallback`; unreadable: `fallback` and a clause in `problem` as above.
bool ReadPreciseCarriers(const TProfileFile& file, bool fallback, std::string& problem);
bool WritePreciseCarriers(TProfileFile& file, bool precise);

// "ProtectionFilter" and "PeakControl" of the "Signal" section: the stages in
// front of the multiplex. Missing: the fallback's; unreadable: the fallback's
// and a clause in `problem` as above. Written only where they differ from
// `asRead`, so a file without them stays without them.
TSignalStages ReadSignalStages(const TProfileFile& file, const TSignalStages& fallback,
                               std::string& problem);
bool WriteSignalStageChanges(TProfileFile& file, const TSignalStages& stages,
                             const TSignalStages& asRead);

// The level as the file and the dialog show it: "4", "4.5".
std::string RdsLevelText(int tenths);

}  // namespace quorvel
