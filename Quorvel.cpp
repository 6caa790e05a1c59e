// The program: one window over the sound system's wave devices.
//
//   Quorvel                      the machine's sound devices (PortAudio)
//   Quorvel --simulated-devices  two simulated devices running in real time,
//                                to try the window without a sound card

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QSessionManager>
#include <memory>

#include "engine/SimulatedWaveSystem.h"
#include "settings/SettingsPath.h"
#include "window/MainForm.h"

#ifndef QUORVEL_SIMULATED_DEVICES_ONLY
#include "engine/portaudio/PortAudioWaveSystem.h"
#endif

namespace {

// The devices the window lists and streams on, chosen once at the start.
std::unique_ptr<quorvel::IWaveSystem> MakeWaveSystem(bool simulated) {
#ifndef QUORVEL_SIMULATED_DEVICES_ONLY
    if (!simulated)
        return std::make_unique<quorvel::TPortAudioWaveSystem>();
#else
    (void)simulated;  // this build was asked for simulated devices only
#endif
    return std::make_unique<quorvel::TSimulatedWaveSystem>(
        quorvel::TSimOptions{quorvel::TSimTiming::ThreadPerDevice, 1.0});
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_FILE_VERSION));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quorvel")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("FM stereo multiplex encoder"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption simulatedOption(
        QStringLiteral("simulated-devices"),
        QStringLiteral("Stream between two simulated devices instead of the sound cards."));
    parser.addOption(simulatedOption);
    parser.process(application);

    const std::unique_ptr<quorvel::IWaveSystem> waves = MakeWaveSystem(parser.isSet(simulatedOption));

    quorvel::TMainFormOptions options;
    options.SettingsPath =
        quorvel::ChooseSettingsPath(QCoreApplication::applicationFilePath().toStdString());
    auto window = std::make_unique<quorvel::TMainForm>(*waves, std::move(options));
    // The desktop session may end the program without closing its window:
    // keep the user's choices all the same.
    QObject::connect(
        &application, &QGuiApplication::commitDataRequest, window.get(),
        [&window](QSessionManager&) { window->SaveSettings(); }, Qt::DirectConnection);
    window->show();
    return application.exec();
}
