// "DICOM Export Properties" (template 5457): exports the loaded study as DICOM files into a folder in the form the
// user picks (one multi-frame file or one file per slice, compressed or not, lossy or not), or, when the 2D window
// shows a panoramic image, only that image as "PAN.dcm". The files are copied and converted in a staging folder inside
// the destination and moved in only when all of that succeeded (export/formats/DicomExport.h); the conversion is the
// export medium's (export/ui/ExportConversionRun.h). A destination that holds an earlier export of the study gets it
// replaced when the user says so, as Output to Folder does with an earlier export of its studies.
//
// The output choices are kept in the profile ("Defaults") when the modal run ends, with OK or Cancel; the PAN-only
// mode's forced choices are not kept.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <QString>
#include <QStringList>

class CExportDicomDlg : public CDialog {
public:
    static constexpr UINT IDD = 5457;
    static constexpr int IDC_SINGLE_FILE = 5148;
    static constexpr int IDC_MULTI_FILE = 5147;
    static constexpr int IDC_COMPRESSED = 5146;
    static constexpr int IDC_UNCOMPRESSED = 5149;
    static constexpr int IDC_DESTINATION = 5193;
    static constexpr int IDC_BROWSE = 5017;
    static constexpr int IDC_USE_LOSSY = 5440;

    explicit CExportDicomDlg(QWidget* parent = nullptr);
    ~CExportDicomDlg() override;

    // Stores the output choices when the run ends, whatever ended it.
    INT_PTR DoModal() override;

    bool m_bSingleFile = false;
    bool m_bCompressed = false;
    QString m_strDestination;   // set by the caller from "DICOM Export Folder"
    bool m_bPanOnly = false;    // set by the caller
    QString m_strPanFile;       // set by the caller
    QStringList* m_pFileList = nullptr;
    CEdit m_edDestination;
    int m_nUseLossy = 0;
    CButton m_chkUseLossy;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(UINT id, UINT code) override;

private:
    void OnSingleFile();
    void OnMultiFile();
    void OnCompressed();
    void OnUncompressed();
    void OnBnClickedOk();
    void OnBrowse();
    void OnUseLossy();
    void StoreChoices();

    // The whole export; FALSE when the dialog stays open (nothing was written).
    BOOL ExportStudyFiles();
    BOOL ExportPanFile();
    void FillFileList(const QString& folder);
    void LoadLossyChoice();
    void RefreshLossyBox();
    // The study folder, or the panoramic image, that is exported.
    QString ExportedStudy() const;
    // Whether the destination can be written into: it lies outside the image root, it was created, and the user
    // agreed to replace an earlier export of the study there (m_astrEarlier) and to write beside other DICOM files
    // there. `created` tells whether this export made the folder (it is removed again when nothing comes of the
    // export).
    enum class Destination { Ready, Refused, NotCreated };
    Destination PrepareDestination(bool& created);
    // Converts and publishes a staging folder; shows the failure and removes what this export made.
    BOOL FinishExport(const QString& staging, const QStringList& failures, bool created);

    // The files of an earlier export of the study in the destination that the user chose to replace.
    QStringList m_astrEarlier;
};
