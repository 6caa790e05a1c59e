#include "tools/run/RunSettings.h"

#include <cerrno>
#include <cstring>

#include "settings/PrintableText.h"
#include "settings/ProfileFile.h"
#include "settings/RdsRecord.h"
#include "settings/SettingsKeys.h"

namespace quorvel {

namespace {

// Why the file cannot be read; empty when it can.
std::string ProblemWith(const TProfileFile& file) {
    const std::string name = "the settings file \"" + PrintableText(file.Path()) + "\"";
    const TProfileFileState state = file.State();
    const int cause = errno;  // of the failed open or read, for Unreadable
    switch (state) {
        case TProfileFileState::Readable:
            return {};
        case TProfileFileState::Missing:
            return name + " does not exist";
        case TProfileFileState::NotAPlainFile:
            return name + " is not a plain file";
        case TProfileFileState::TooLarge:
            return name + " is larger than " + std::to_string(kProfileFileMaxBytes / 1024) + " KiB";
        case TProfileFileState::Unreadable:
            return name + " cannot be read: " + std::strerror(cause);
    }
    return name + " cannot be read";
}

}  // namespace

bool ReadSettingsFile(const std::string& path, TRunSettings& settings, std::string& error) {
    const TProfileFile file(path);
    error = ProblemWith(file);
    if (!error.empty()) {
        return false;
    }
    if (!HoldsAKnownKey(file)) {
        error = "the settings file \"" + PrintableText(path) +
                "\" holds no setting of this program (such as [Settings] BufferSize=192000)";
        return false;
    }
    settings = ReadSettingsRecord(file, settings);
    return true;
}

bool ReadSignalSections(const std::string& path, TRdsSettings& rds, bool& precise,
                        TSignalStages& stages, std::string& error) {
    const TProfileFile file(path);
    std::string problem;
    const TRdsSettings read = ReadRdsRecord(file, rds, problem);
    const bool readPrecise = ReadPreciseCarriers(file, precise, problem);
    const TSignalStages readStages = ReadSignalStages(file, stages, problem);
    if (!problem.empty()) {
        error = "the settings file \"" + PrintableText(path) + "\": " + problem;
        return false;
    }
    rds = read;
    precise = readPrecise;
    stages = readStages;
    return true;
}

bool ReadControlSection(const std::string& path, TControlRecord& servers, std::string& error) {
    std::string problem;
    const TControlRecord read = ReadControlRecord(TProfileFile(path), servers, problem);
    if (!problem.empty()) {
        error = "the settings file \"" + PrintableText(path) + "\": " + problem;
        return false;
    }
    servers = read;
    return true;
}

}  // namespace quorvel
