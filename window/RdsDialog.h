#pragma once
// The "RDS…" dialog of the window's context menu: what the RDS data stream
// carries, its level, the precision the carriers are built with and the two
// stages in front of the multiplex (protection filter, peak control).
//
// OK reads every value with the same readers as the settings file and the
// command line; a value they refuse is named in the dialog, which stays open.
// The dialog only collects: the window publishes and stores what it gives.

#include <cmath>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "settings/ControlRecord.h"
#include "signal/ChainParams.h"
#include "signal/RdsSettings.h"

namespace quorvel {

class TRdsDialog : public QDialog {
    Q_OBJECT
  public:
    // streaming: the carriers cannot be rebuilt now, so the dialog says that
    // their precision changes at the next Start.
    // control: the network control server's settings, shown in a section of their own.
    TRdsDialog(const TRdsSettings& settings, bool preciseCarriers, const TSignalStages& stages,
               const TControlRecord& control, bool streaming, QWidget* parent = nullptr);

    // What OK accepted (the settings given, until then).
    const TRdsSettings& Settings() const { return settings_; }
    const TControlRecord& Control() const { return control_; }
    bool PreciseCarriers() const { return PreciseCheckBox->isChecked(); }
    TSignalStages SignalStages() const {
        return {ProtectionCheckBox->isChecked(), PeakControlCheckBox->isChecked(),
                MpxLimitCheckBox->isChecked(),
                static_cast<int>(std::lround(MpxThresholdSpinBox->value() * 10.0))};
    }

    // --- controls, named by role and kind ------------------------------------
    QCheckBox* SendCheckBox = nullptr;
    QLineEdit* PiEdit = nullptr;
    QLineEdit* PsEdit = nullptr;
    QLineEdit* RtEdit = nullptr;
    // How many characters each text has left before RDS's limit: the edits
    // take no more than RDS carries.
    QLabel* PsLeftLabel = nullptr;
    QLabel* RtLeftLabel = nullptr;
    QLineEdit* RtFileEdit = nullptr;
    QPushButton* BrowseButton = nullptr;
    QLineEdit* PtyEdit = nullptr;
    QCheckBox* TpCheckBox = nullptr;
    QCheckBox* TaCheckBox = nullptr;
    QCheckBox* CtCheckBox = nullptr;
    QLineEdit* LevelEdit = nullptr;
    QCheckBox* PreciseCheckBox = nullptr;
    QLabel* PreciseNoteLabel = nullptr;  // shown while a stream runs
    QCheckBox* ProtectionCheckBox = nullptr;
    QCheckBox* PeakControlCheckBox = nullptr;
    QCheckBox* MpxLimitCheckBox = nullptr;
    QDoubleSpinBox* MpxThresholdSpinBox = nullptr;  // dBr, -12 .. 3 in steps of 0.1
    // The control server for playout systems: blank or 0 port is off.
    QLineEdit* ControlPortEdit = nullptr;
    QLineEdit* ControlAddressEdit = nullptr;
    QLineEdit* ControlAllowEdit = nullptr;
    QLabel* ProblemLabel = nullptr;      // what OK refused, empty until then
    QDialogButtonBox* Buttons = nullptr;

    // OK: closes only when every value reads.
    void accept() override;

  private:
    void CreateControls(bool streaming);
    void ShowValues(const TRdsSettings& settings, bool preciseCarriers,
                    const TSignalStages& stages);
    void BrowseButtonClick();
    static void ShowCharactersLeft(const QLineEdit* edit, QLabel* label, int most);
    // The settings the fields hold; false with `problem` naming the field.
    bool ReadFields(TRdsSettings& read, QString& problem, QWidget*& field) const;
    // The control server's fields, read by the settings file's readers.
    bool ReadControlFields(TControlRecord& read, QString& problem, QWidget*& field) const;

    TRdsSettings settings_;
    TControlRecord control_;
};

}  // namespace quorvel
