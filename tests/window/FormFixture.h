#pragma once
// A main window on simulated devices with its settings file in a fresh
// temporary folder and its messages recorded instead of shown.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/SimulatedWaveSystem.h"
#include "window/MainForm.h"

namespace quorvel {

struct TRecordedMessage {
    QString Text;
    QString Caption;
};

class FormTest : public ::testing::Test {
  protected:
    // Processes events until `done` or `milliseconds` have passed; whether done.
    template <typename Done>
    static bool RunUntil(Done done, int milliseconds = 5000) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    explicit FormTest(TSimOptions simOptions = {}) : sim(simOptions) {}

    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvel-window-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        settingsPath = folder + "/Quorvel.ini";
    }

    void TearDown() override {
        form.reset();
        QLocale::setDefault(QLocale::c());
        std::filesystem::remove_all(folder);
    }

    // The program has one window: the carrier tables it builds are the process's.
    TMainForm& MakeForm() {
        form.reset();
        TMainFormOptions options;
        options.SettingsPath = settingsPath;
        options.MessageSink = [this](const QString& text, const QString& caption) {
            messages.push_back({text, caption});
        };
        form = std::make_unique<TMainForm>(waves ? *waves : sim, std::move(options));
        return *form;
    }

    void WriteSettings(const std::string& content) {
        std::ofstream(settingsPath, std::ios::binary) << content;
    }

    std::string SettingsContent() const {
        std::ifstream in(settingsPath, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Types text into the "Monitor" check box as the keyboard would.
    void TypeIntoMonitor(const QString& text) {
        for (QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(form->CheckPeak, &press);
        }
    }

    static void ProcessPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    TSimulatedWaveSystem sim;
    IWaveSystem* waves = nullptr;  // the window's devices when not `sim` itself
    std::string folder;
    std::string settingsPath;
    std::vector<TRecordedMessage> messages;
    std::unique_ptr<TMainForm> form;
};

}  // namespace quorvel
