// The program: one window over the sound system's wave devices.

#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <memory>

#include "window/MainForm.h"
#include "window/SettingsPath.h"

#ifdef QUORVEL_HAVE_PORTAUDIO
#include "engine/portaudio/PortAudioWaveSystem.h"
#else
#include "engine/SimulatedWaveSystem.h"
#endif

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quorvel")));

#ifdef QUORVEL_HAVE_PORTAUDIO
    quorvel::TPortAudioWaveSystem waves;
#else
    // Built without a sound system: the simulated devices, running in real time.
    quorvel::TSimulatedWaveSystem waves({quorvel::TSimTiming::ThreadPerDevice, 1.0});
#endif

    quorvel::TMainFormOptions options;
    options.SettingsPath =
        quorvel::ChooseSettingsPath(QCoreApplication::applicationFilePath().toStdString());
    auto window = std::make_unique<quorvel::TMainForm>(waves, std::move(options));
    // The desktop session may end the program without closing its window:
    // keep the user's choices all the same.
    QObject::connect(
        &application, &QGuiApplication::commitDataRequest, window.get(),
        [&window](QSessionManager&) { window->SaveSettings(); }, Qt::DirectConnection);
    window->show();
    return application.exec();
}
