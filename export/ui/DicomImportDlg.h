// The "Study Import" dialog (template 6309): copies the DICOM studies of a source folder into an image root on one
// worker thread (export/formats/DicomImport.h does the work), with a status line, a progress bar and the list of the
// entries that failed, were already in the image root or went in with a note and of the folders the scan left out, one
// line each with its file or folder and reason (wrapped, never wider than the list). The thread tells the dialog how
// it goes by message 3024. An import whose entries all went in, some with a note or beside a folder left out, keeps
// the dialog open to show them; closing it then ends it with IDOK.
#pragma once

#include "export/formats/DicomImport.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

class CWinThread;

class CDicomImportDlg : public CDialog {
public:
    static constexpr UINT IDD = 6309;
    static constexpr UINT WM_IMPORT_STATUS = 3024;
    static constexpr int IDC_IMPORT = 6314;
    static constexpr int IDC_BROWSE = 6313;
    static constexpr int IDC_STATUS = 6312;
    static constexpr int IDC_SOURCE = 6311;
    static constexpr int IDC_PROGRESS = 6315;
    static constexpr int IDC_FAILED_LIST = 6316;

    explicit CDicomImportDlg(QWidget* parent = nullptr);
    // Never ends while the import thread runs: the thread is stopped and waited for.
    ~CDicomImportDlg() override;

    void SetFolders(const QString& source, const QString& target);
    QString GetSourceFolder() const { return m_strSourceFolder; }
    // The lines of the last import's entries that failed, were already there or went in with a note, and of the
    // folders it left out ("file: reason").
    QStringList GetFailedEntries() const;

    // TRUE once the dialog has ended itself (import done, closed or cancelled).
    BOOL HasEnded() const { return m_bEnded; }

    int m_nTotalEntries = 0;
    BOOL m_bAutoStart = FALSE;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(UINT id, UINT code) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;

private:
    void OnBnClickedImport();
    void OnBnClickedBrowse();
    void OnBnClickedCancel();
    LRESULT OnImportStatus(WPARAM code, LPARAM value);
    // The end of an import that keeps the dialog open: its status line and its lines.
    void ShowImportEnd();
    // Raises the cancel flag and waits until the thread has ended; TRUE when no thread is left.
    BOOL StopImportThread();
    static UINT DicomImportThreadProc(LPVOID param);

    class Sink;

    CButton m_btnImport;
    CButton m_btnBrowse;
    QString m_strStatus;
    QString m_strSourceFolder;
    QString m_strTargetFolder;
    CProgressCtrl m_ctrlProgress;
    CListBox m_lstFailed;
    std::atomic<int> m_bCancelImport{0};
    CWinThread* m_pImportThread = nullptr;
    mutable std::mutex m_failedMutex;
    QStringList m_aFailed;
    ImportTally m_Tally;           // under m_failedMutex
    BOOL m_bAllImported = FALSE;   // the last import took every entry: closing the dialog ends it with IDOK
    BOOL m_bEnded = FALSE;
};
