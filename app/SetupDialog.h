// The "Setup" dialog (template 5495) of Tools > Setup: the image root, the DICOM export folder, the DICOM character
// set and person-name options of new files, the workstation's "Fast system" flag and whether a rotated-volume export
// becomes a new study; its Rescan button asks the image-root observers to rebuild the patient list.
//
// A change of the image root, the "Fast system" flag or the character settings takes effect only at the next start:
// OK then says so and ends the dialog with IDSETUP_RESTART. The caller leaves its own loop on that result, so the
// program ends through its normal shutdown with exit code SETUP_RESTART_EXIT_CODE; the dialog never ends the process.
//
// BrowseForFolder, the folder picker, also serves without showing the dialog (start-up, the export commands).
#pragma once

#include "core/DicomCharsetSettings.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <QString>

// DoModal's result when a stored change needs a restart.
constexpr INT_PTR IDSETUP_RESTART = 0x1000;
// The process's exit code after such a change (-1 as an 8-bit exit code).
constexpr int SETUP_RESTART_EXIT_CODE = 255;

// The workstation's "Fast system" flag: per machine, an integer as decimal text; absent means 0.
inline constexpr char16_t kFastComputerKey[] = u"Software\\Corvane\\Lumora";
inline constexpr char16_t kFastComputerValue[] = u"FastComputer";

class CSetupDialog : public CDialog {
public:
    explicit CSetupDialog(QWidget* parent = nullptr);
    ~CSetupDialog() override;

    // Runs the folder picker from `path` (the folder selected at first), which receives the choice. The first set
    // flag of installation, image root, medium, export chooses the title; with none the picker is not shown.
    // IDOK when a folder was chosen, else IDCANCEL (`path` unchanged).
    int BrowseForFolder(QString& path, BOOL forImageRoot, BOOL forInstall, BOOL forMedium, BOOL forExport,
                        QWidget* owner = nullptr);

    QString m_szImageRoot;      // the image-root text (edit 5246)
    QString m_szExportFolder;   // the export-folder text (edit 5196)
    QString m_szAutoSend = QStringLiteral("0");

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;
    void OnOK() override;

    void InitCharacterSetControls();
    // Stores the character-set controls; `changed` tells whether a stored value changed. FALSE when a write failed.
    BOOL SaveCharacterSettings(BOOL& changed);

private:
    void OnBrowseImageRoot();
    void OnBrowseExportFolder();
    void OnRescan();
    void OnMovePriority(int step);
    void ApplyListBoxRule();
    void ApplyComboBoxRule();

    CComboBox m_cbCharacterSet;
    CListBox m_lbPriority;
    DicomCharsetSettings m_CharsetAtStart;   // the stored settings when the dialog opened
    int m_nFastComputerAtStart = 0;
};
