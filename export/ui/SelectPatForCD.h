// "CD Creator" (template 5453): writes the studies checked in the study list, with a copy of the viewer, onto a disc
// or into a folder (export/formats/ExportMedium.h). Modeless and topmost; the main window's command 35168 opens and
// closes it and keeps the checked studies' megabytes in its gauge (UpdateCapacityGauge). The dialog closes itself by
// posting that command to the main window.
//
// The copies and conversions run on a worker: the status line names the study and file being written, and the
// buttons stay disabled until it ends. Closing the dialog while it runs cancels it and waits for it; the destination
// then stays as it was.
//
// The burning library (export/formats/BurnLibrary.h) is held for the dialog's lifetime. Create CD builds the medium
// in a private folder of its own (export/formats/DiscRoad.h) and burns it on a thread of its own; while the burn runs
// the buttons stay disabled, the dialog cannot be closed, and the gauge keeps its last value.
#pragma once

#include "export/formats/BurnLibrary.h"
#include "export/formats/DiscRoad.h"
#include "export/formats/ExportMedium.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class CSelectPatForCD : public CDialog {
public:
    static constexpr UINT IDD = 5453;
    static constexpr int IDC_DEVICES = 5404;
    static constexpr int IDC_LOAD = 5316;
    static constexpr int IDC_WRITE = 5317;
    static constexpr int IDC_SINGLE_FILE = 5144;
    static constexpr int IDC_MULTI_FILE = 5142;
    static constexpr int IDC_COMPRESSED = 5141;
    static constexpr int IDC_UNCOMPRESSED = 5145;
    static constexpr int IDC_USE_LOSSY = 5440;
    static constexpr int IDC_OUTPUT_TO_FOLDER = 35030;
    static constexpr int IDC_ERASE = 35052;
    static constexpr int IDC_CREATE_CD = 35027;
    static constexpr int IDC_LOAD_VALUE = 5410;
    static constexpr int IDC_STATUS = 5038;
    static constexpr int IDC_WRITTEN = 5411;
    static constexpr int IDC_VERSION = 5406;
    // The main window's command that opens and closes this dialog.
    static constexpr UINT ID_CREATE_EXPORT_CD = 35168;
    // The worker's messages: a new status line; the export ended.
    static constexpr UINT WM_EXPORT_STATUS = 6241;
    static constexpr UINT WM_EXPORT_ENDED = 6242;
    // The burn's progress (wParam total KB, lParam written KB, or -4 preparing, -2 finalising, -3 succeeded) and its
    // end (a command).
    static constexpr UINT WM_BURN_PROGRESS = 6240;
    static constexpr UINT ID_BURN_DONE = 6239;

    explicit CSelectPatForCD(QWidget* parent = nullptr);
    ~CSelectPatForCD() override;

    // The checked studies' megabytes (0: none): the gauge, its value text and colour, and the buttons.
    void UpdateCapacityGauge(double megabytes, int unused = 0);
    // Enables or disables Create CD, Cancel, Output to Folder and Erase CD-RW together.
    void EnableControls(bool enable);
    // Writes the checked studies into `destination` (toFolder) or onto the disc; its outcome is a message, and a
    // finished or failed export closes the dialog.
    void ExportToMedium(bool toFolder, const QString& destination);
    // Deletes a folder this dialog made (never a protected one; links are not followed).
    bool DeleteFolderTree(const QString& folder);
    bool Busy() const { return m_worker.joinable() || Burning(); }
    // Whether a burn runs (from its start until its end has been handled).
    bool Burning() const { return m_pBurnJob != nullptr; }
    // Cancels a running export and waits for it, keeps the format choices, then ends the window.
    BOOL DestroyWindow() override;

    CWndBase* m_pMainDlg = nullptr;   // the main window, where 35168 is posted; null: the parent window
    CComboBox m_cbDevices;
    CProgressCtrl m_pgLoad;
    CProgressCtrl m_pgWrite;
    CButton m_chkUseLossy;
    double m_dMBToWrite = 0.0;
    double m_dCheckedMB = 0.0;   // the last megabytes handed to the gauge
    std::int64_t m_nAvailableMB = 0;
    bool m_bSingleFile = true;
    bool m_bCompressed = true;
    int m_bUseLossy = 0;
    int m_nLossyQuality = 25;
    QString m_strDestinationFolder;
    // Where the running export writes its medium (the folder, or the disc's staging folder).
    QString m_strMediumDestination;
    // The running program, whose copy goes onto the medium.
    QString m_strProgramPath;
    // The studies to write; the main window's checked studies when empty at the start of an export.
    QStringList m_astrStudies;
    std::unique_ptr<IBurnLibrary> m_pBurnLibrary;
    std::int64_t m_nLastFreeKB = 0;   // the medium's free space at the last gauge update

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(UINT id, UINT code) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCancel() override;

private:
    void OnSingleFile();
    void OnMultiFile();
    void OnCompressed();
    void OnUncompressed();
    void OnUseLossy();
    void RefreshLossyBox();
    void OnOutputToFolder();
    void OnCreateCD();
    void OnExportEnded();
    void StoreChoices();
    void CloseThroughMainWindow();
    int Message(const QString& text, UINT captionId, UINT style);
    void StopWorker();

    // Burning (SelectPatForCDBurn.cpp). A burn owns its medium root; only its own end (OnBurnDone) deletes it.
    struct CDiscBurnJob {
        HWND dialog;                             // where the progress and the end go
        IBurnLibrary* library = nullptr;
        std::unique_ptr<CDiscMediumRoot> root;
        QString label;
        std::atomic<bool> dialogGone{false};    // set while the dialog waits for the thread: no more progress
        DiscBurnOutcome outcome;                 // written by the thread before it posts its end
        std::thread thread;
    };
    void FillDeviceList();
    void OnSelchangeDevice();
    void OnEraseCDRW();
    std::int64_t MediumFreeKB();
    bool PrepareDiscExport(QString& mediumRoot);
    void StartBurn(const ExportMediumResult& built);
    LRESULT OnBurnProgress(WPARAM wParam, LPARAM lParam);
    void OnBurnDone();
    void WaitForBurn();
    static void BurnThreadProc(CDiscBurnJob* job);

    std::thread m_worker;
    std::atomic<int> m_nCancel{0};
    std::mutex m_mutex;
    QString m_strStatus;            // under m_mutex
    ExportMediumResult m_result;    // under m_mutex, written when the worker ends
    QStringList m_aCreated;         // folders this dialog made
    bool m_bChoicesStored = false;
    std::unique_ptr<CDiscMediumRoot> m_pMediumRoot;   // the disc's medium while it is being built
    std::unique_ptr<CDiscBurnJob> m_pBurnJob;          // the running burn, with its own medium root
};
