// quorvel-run on the machine's sound devices.

#include <cstdio>
#include <iostream>

#include "tools/run/DeviceRun.h"

namespace quorvel {

namespace {

// Index, name, and where the device leads, in a column of its own after a tab:
// the names stay exactly what --in, --out and the settings file name.
void PrintList(const char* title, const std::vector<std::string>& list,
               const std::vector<TDevicePath>& paths) {
    std::printf("%s\n", title);
    for (size_t i = 0; i < list.size(); ++i)
        std::printf("  %zu  %s\t[%s]\n", i, list[i].c_str(),
                    i < paths.size() ? DeviceKindText(paths[i]).c_str() : "other");
}

}  // namespace

int ListDevices() {
    TPortAudioWaveSystem waves;
    if (waves.InitResult() != MMSYSERR_NOERROR) {
        std::cerr << "quorvel-run: PortAudio did not start: " << waves.InitError() << std::endl;
        return 1;
    }
    PrintList("Input devices:", waves.InputList(), waves.InputPaths());
    PrintList("Output devices:", waves.OutputList(), waves.OutputPaths());
    return 0;
}

int StreamDevices(const TRunOptions& options) {
    // A RadioText file that cannot be read is a bad option, told before the
    // sound system is asked for anything.
    if (options.Rds.On && !options.Rds.RtFile.empty()) {
        TRadioTextFile file(options.Rds.RtFile);
        if (file.Look() == TRadioTextFile::TLook::Unreadable) {
            std::cerr << "quorvel-run: " << file.Problem() << std::endl;
            return 2;
        }
    }
    TPortAudioWaveSystem waves;
    if (waves.InitResult() != MMSYSERR_NOERROR) {
        std::cerr << "quorvel-run: PortAudio did not start: " << waves.InitError() << std::endl;
        return 1;
    }
    PublishSettings(options.Settings);
    PublishSignalStages(options.Stages);
    TCarrierTablesInUse carriers(options.PreciseCarriers);
    TDeviceRun run(waves, options, TDeviceChoice(options.InputChoice, options.Settings.InputDevice),
                   TDeviceChoice(options.OutputChoice, options.Settings.OutputDevice), carriers);
    return run.Run();
}

}  // namespace quorvel
