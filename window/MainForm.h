#pragma once
// The program's only window: device lists, buffer and 38 kHz sliders, the
// processing check boxes, Start/Stop, the black monitor panel with its level
// bars, and below the visible area the hidden service panel.
//
// The window is also the stream engine's host (IEngineHost): the engine asks it
// for the slider and list values, tells it to grey out the device controls and
// hands it messages and the restart timer, from whatever thread it runs on.
//
// Handlers carry the names of the events that raise them (PlayButtonClick,
// BufferBarChange, ...). A change the program makes to a control runs the same
// handler as the user's change, and only when the value really changes.

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "control/ControlServerThread.h"
#include "control/QueuedRdsTarget.h"
#include "engine/EngineHost.h"
#include "engine/StreamEngine.h"
#include "engine/WaveDevice.h"
#include "settings/ControlRecord.h"
#include "settings/SettingsRecord.h"
#include "signal/RdsSettings.h"
#include "window/DesignFonts.h"
#include "window/DeviceComboBox.h"
#include "window/DeviceListFill.h"
#include "window/LevelBar.h"
#include "window/LevelMeterLogic.h"
#include "window/LinkLabel.h"
#include "window/MessageQueue.h"
#include "window/RotatedLabel.h"
#include "window/ServiceKeyWord.h"

namespace quorvel {

// Shows one message to the user and returns when it has been acknowledged.
using TMessageSink = std::function<void(const QString& text, const QString& caption)>;

struct TMainFormOptions {
    // The settings file to load at creation and to write at the close.
    std::string SettingsPath;
    // Where messages go; empty: a modal message box with an OK button.
    TMessageSink MessageSink;
};

// Design sizes of the client area.
constexpr int kClientWidth = 394;
constexpr int kClientHeight = 258;
constexpr int kServiceClientHeight = 384;

class TMainForm : public QWidget, public IEngineHost {
    Q_OBJECT
  public:
    TMainForm(IWaveSystem& waves, TMainFormOptions options, QWidget* parent = nullptr);
    ~TMainForm() override;

    TStreamEngine& Engine() { return *engine_; }
    // The engine's messages that wait for their box.
    const TMessageQueue& MessageQueue() const { return messages_; }
    const std::string& SettingsPath() const { return options_.SettingsPath; }

    // --- controls, named as designed ----------------------------------------
    QLabel* Label1 = nullptr;
    TDeviceComboBox* InputComboBox = nullptr;
    QLabel* Label2 = nullptr;
    TDeviceComboBox* OutputComboBox = nullptr;
    QLabel* Label4 = nullptr;
    QScrollBar* BufferBar = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label15 = nullptr;
    QScrollBar* Vol38k = nullptr;
    QLabel* Label21 = nullptr;
    QCheckBox* PreempCheckBox = nullptr;
    QRadioButton* Pre50uSRadio = nullptr;
    QRadioButton* Pre75uSRadio = nullptr;
    QCheckBox* ClipperCheckBox = nullptr;
    QCheckBox* BrickwallCheckBox = nullptr;
    QCheckBox* CheckPeak = nullptr;
    // How often the stream broke since the user's Start (MainFormInterruptions.cpp).
    QLabel* InterruptionLabel = nullptr;
    QPushButton* PlayButton = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* Label3 = nullptr;
    TLinkLabel* Label6 = nullptr;
    QFrame* MonitorPanel = nullptr;
    QLabel* MonitorLabel2 = nullptr;
    TLevelBar* InputVuL = nullptr;
    TLevelBar* InputVuR = nullptr;
    TLevelBar* OutputVu1 = nullptr;
    TRotatedLabel* InputLeftLabel = nullptr;
    TRotatedLabel* InputRightLabel = nullptr;
    TRotatedLabel* OutputLabel = nullptr;
    std::array<QLabel*, 4> DebugLabels{};
    // The multiplex power over the last 60 s (ITU-R BS.412) as the encoder
    // measures it, in the service panel.
    QLabel* MpxPowerLabel = nullptr;
    QPushButton* Button1 = nullptr;
    QCheckBox* WriteToFileCheckBox = nullptr;
    QTimer* VUTimer = nullptr;
    QTimer* PeakTimer = nullptr;
    QTimer* StopTimer = nullptr;
    // The one entry of the window's context menu, and the RDS dialog's second
    // beat: the RadioText file looked at, the clock published (MainFormRds.cpp).
    QAction* RdsMenuItem = nullptr;
    QTimer* RdsTimer = nullptr;

    // --- state ---------------------------------------------------------------
    std::string FRememberedInput;
    std::string FRememberedOutput;
    TLevelMeterLogic Meters;
    bool FDebugMode = false;
    TServiceKeyWord FTypedKeys;
    int FSavedClientHeight = 0;
    TRdsSettings FRds;              // what the RDS dialog and the file set
    bool FPreciseCarriers = false;  // the carriers' precision at the next build
    TSignalStages FSignalStages;    // protection filter and peak control

    // --- handlers ------------------------------------------------------------
    void FormCreate();
    void PlayButtonClick();
    void BufferBarChange();
    void Vol38kChange();
    void PreempCheckBoxClick();
    void Pre50uSRadioClick();
    void Pre75uSRadioClick();
    void ClipperCheckBoxClick();
    void BrickwallCheckBoxClick();
    void CheckPeakClick();
    void FormKeyPress(char key);
    void InputComboBoxDropDown();
    void OutputComboBoxDropDown();
    // The user chose an entry of a list (not the program's fill).
    void InputComboBoxSelect();
    void OutputComboBoxSelect();
    void Label6Click();
    void VUTimerTimer();
    void PeakTimerTimer();
    void Button1Click();
    void WriteToFileCheckBoxClick();
    void StopTimerTimer();
    void RdsMenuItemClick();
    void RdsTimerTimer();

    // --- operations ----------------------------------------------------------
    void PublishParameters();
    void FillInputList();
    void FillOutputList();
    void LoadSettings();
    // False (after telling the user) when a key could not be written.
    bool SaveSettings();
    // The settings as the controls and the window's place show them now, with
    // the devices the user chose rather than a list's fall-back for one missing.
    TSettingsRecord ControlSettings() const;
    // RDS on the air as FRds says, with the RadioText of its file when it names one.
    void PublishRdsSettings();
    // Tables of the chosen precision; only while no encoder runs (CarriersRebuildable).
    void BuildCarriersAsChosen();
    bool CarriersRebuildable() const;

    // Every designed caption with the room its control gives it.
    std::vector<TCaptionRoom> CaptionRooms() const;

    // The address Label6 opens; tests replace the opener.
    std::function<void(const QString& address)> OpenAddress;

    // --- IEngineHost ------------------------------------------------------
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void ProcessEvents() override;
    void EnableStopTimer() override;
    void DisableStopTimer() override;
    void SetDeviceControlsEnabled(bool enabled) override;
    void SetPlayButtonCaption(const std::string& caption) override;
    int BufferBarPosition() override;
    int InputDeviceId() override;
    int OutputDeviceId() override;
    TPreEmphasisSet SelectedPreEmphasis() override;
    void StoreFallBackSettings() override;
    void CaptureSwitchedOff() override;

  protected:
    void closeEvent(QCloseEvent* event) override;  // the close query
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    void ApplyDesignFont();
    void SetTabOrder();
    void ConnectHandlers();
    void BuildCaption();
    void MoveToStoredPosition(int left, int top);
    void FillDeviceList(TDeviceComboBox* list, std::string& remembered, TDeviceDirection direction);
    void RescanAndFill(TDeviceComboBox* opened);
    void ShowMessageNow(const QString& text, const QString& caption);
    // queuedMessage: the box of the message queue's open message.
    void ShowBox(const QString& text, const QString& caption, bool queuedMessage);
    void PostMessage(const std::string& text, const std::string& caption);
    void ShowWaitingMessages();
    // Marks a call into the engine: boxes wait until the outermost one returns,
    // so that no box holds up a start, a stop's drain or an automatic restart.
    class TEngineCall {
      public:
        explicit TEngineCall(TMainForm& form) : form_(form) { ++form_.engineCalls_; }
        ~TEngineCall();
        TEngineCall(const TEngineCall&) = delete;
        TEngineCall& operator=(const TEngineCall&) = delete;

      private:
        TMainForm& form_;
    };
    void UntickWriteToFileIfCaptureOff();
    // Restarts and backlogs removed at once since the user's Start, as the engine counts them.
    uint64_t InterruptionsCounted() const;
    void ClearInterruptions();  // the user's Start
    void WatchInterruptions();  // the read-out tick
    // The read-out tick: once per run of the program, a box that says the
    // device layer's threads could not have real-time priority.
    void TellSchedulingOnce();
    bool schedulingTold_ = false;
    void ShowInterruptionCaption();
    void ApplyBarUpdate(const TBarUpdate& update, TLevelBar* bar, TRotatedLabel* caption);
    void SetMonitorColours(const QColor& color);
    void OpenServicePanel();
    void CloseServicePanel();
    void TellSoundSystemProblem();
    void CreateRdsControls();
    void LoadRdsSettings();
    // Adds the RDS and signal keys that changed since they were read to the
    // record being composed; RdsSettingsSaved once that record is on disk.
    bool SaveRdsSettings(TProfileFile& file);
    void RdsSettingsSaved();
    // The RadioText to send: FRds.Rt, or its file's first line; a file that
    // cannot be read keeps the text on air and says so once.
    std::string RadioTextToSend();
    // The clock minute for RDS: the system's, or as a control protocol set it.
    void PublishRdsClockNow();
    // The RDS control server, when the settings file's [Control] section asks
    // for it (MainFormControl.cpp): its changes come here on the GUI thread.
    void StartControlServer();
    void TakeControlChange(const TRdsSettings& settings, bool restartText);
    void TakeControlClock(std::time_t utc, int localOffsetSeconds);

    IWaveSystem& waves_;
    TMainFormOptions options_;
    std::unique_ptr<TStreamEngine> engine_;
    // Raised by DisableStopTimer, so a restart request queued from a
    // notification thread before the cancel does not start the timer after it.
    std::atomic<uint32_t> stopTimerGeneration_{0};
    bool closing_ = false;
    // The engine's messages, shown one box at a time (UI thread).
    TMessageQueue messages_;
    QTimer* messageTimer_ = nullptr;  // opens the next waiting box when its time comes
    int openBoxes_ = 0;               // message boxes open now, the engine's or others
    int engineCalls_ = 0;             // calls into the engine under way (TEngineCall)
    QPointer<QMessageBox> openBox_;   // the engine's open box, whose count may grow
    // What the file held at creation: only what differs is written back, so
    // a file without these sections stays so and an unreadable value stays.
    TRdsSettings rdsAsRead_;
    bool preciseAsRead_ = false;
    TSignalStages stagesAsRead_;
    std::string radioTextOnAir_;
    bool radioTextProblemTold_ = false;
    // The [Control] section as read at creation; the server runs on a thread
    // of its own and is stopped before the target it hands changes to goes.
    TControlRecord controlRecord_;
    TControlRecord controlAsRead_;  // only what differs is written back
    std::unique_ptr<TQueuedRdsTarget> controlTarget_;
    std::unique_ptr<TControlServerThread> controlServer_;
    // A clock a control protocol set: its difference from the system's and
    // its local offset; unset, the system's clock and time zone.
    bool controlClockSet_ = false;
    std::time_t controlClockShift_ = 0;
    int controlClockOffset_ = 0;
    bool soundSystemProblemTold_ = false;  // a sound system that did not start was told
    // The devices the file keeps: named in it at creation or chosen by the user
    // since. A card missing at start leaves its list on a fall-back, but its name
    // stays for the next run. Empty: the list's selected entry.
    std::string inputDeviceToKeep_;
    std::string outputDeviceToKeep_;
    // The interruption label: nothing before the user's first Start, then the
    // count last shown and the time of the last rise.
    bool interruptionsWatched_ = false;
    uint64_t interruptionsSeen_ = 0;
    std::time_t lastInterruption_ = 0;
};

// Texts of the build, set in window/CMakeLists.txt.
QString FileVersion();  // "1.30.0.50"
QString LinkAddress();  // the address Label6 opens
QString NoticeText();   // the one-line notice above it
// What Label6 shows of an address: the address without "https://" or "http://".
QString LinkCaption(const QString& address);

}  // namespace quorvel
