/*
 * Runs an import on a worker thread and shows its course and outcome in the dialog. The worker
 * reaches the dialog in two ways: its Sink posts status messages, which OnMessage passes to
 * OnImportStatus on the dialog's own thread, and it adds result lines and counts directly to
 * members guarded by m_failedMutex. StopImportThread is the one place where the thread is waited
 * for and released, and it precedes a new start, the display of results and the end of the dialog.
 * It must not be called with the mutex held, because the worker may need that lock to finish.
 */
#include "export/ui/DicomImportDlg.h"

#include "core/ExceptionEx.h"
#include "core/IBXFile.h"
#include "core/KORLog.h"
#include "platform/Format.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QListWidget>

#include <exception>

// The thread's messages go to the dialog by PostMessage (dropped once the dialog is gone); failures are kept for the
// dialog's list.
class CDicomImportDlg::Sink : public IDicomImportSink {
public:
    // The window handle is taken once, when the thread procedure builds the sink, and used for
    // each later post.
    explicit Sink(CDicomImportDlg& dlg) : m_dlg(dlg), m_hWnd(dlg.GetSafeHwnd()) {}
    // Posting returns without waiting for the dialog. That matters because StopImportThread blocks
    // the dialog's thread: a call that waited for an answer would leave both threads waiting for
    // each other.
    void PostStatus(int code, long value) override
    {
        ::PostMessage(m_hWnd, WM_IMPORT_STATUS, static_cast<WPARAM>(code), static_cast<LPARAM>(value));
    }
    void EntryFailed(const QString& file, const QString& reason) override
    {
        // Line and count change under one lock, so a reader cannot see one without the other.
        std::lock_guard<std::mutex> lock(m_dlg.m_failedMutex);
        m_dlg.m_aFailed << ImportEntryLine(file, reason);
        ++m_dlg.m_Tally.failed;
    }
    void EntryPresent(const QString& file, const QString& target) override
    {
        std::lock_guard<std::mutex> lock(m_dlg.m_failedMutex);
        m_dlg.m_aFailed << ImportPresentLine(file, target);
        ++m_dlg.m_Tally.present;
    }
    void EntryNoted(const QString& file, const QString& note) override
    {
        std::lock_guard<std::mutex> lock(m_dlg.m_failedMutex);
        m_dlg.m_aFailed << ImportEntryLine(file, note);
        ++m_dlg.m_Tally.noted;
    }
    // Counts twice on purpose of the tally: `notImages` is the part of `failed` that were not
    // images, so the two must not be added together.
    void EntryNotImage(const QString& file, const QString& reason) override
    {
        std::lock_guard<std::mutex> lock(m_dlg.m_failedMutex);
        m_dlg.m_aFailed << ImportEntryLine(file, reason);
        ++m_dlg.m_Tally.failed;
        ++m_dlg.m_Tally.notImages;
    }
    void FolderSkipped(const QString& folder, const QString& reason) override
    {
        std::lock_guard<std::mutex> lock(m_dlg.m_failedMutex);
        m_dlg.m_aFailed << ImportEntryLine(folder, reason);
        ++m_dlg.m_Tally.skipped;
    }

private:
    CDicomImportDlg& m_dlg;
    HWND m_hWnd;
};

CDicomImportDlg::CDicomImportDlg(QWidget* parent) : CDialog(IDD, parent) {}

CDicomImportDlg::~CDicomImportDlg()
{
    // The thread uses the dialog's members until it ends.
    StopImportThread();
}

void CDicomImportDlg::SetFolders(const QString& source, const QString& target)
{
    m_strSourceFolder = source;
    m_strTargetFolder = target;
}

// Returns a copy made under the lock, so it can be called while an import is still adding lines.
QStringList CDicomImportDlg::GetFailedEntries() const
{
    std::lock_guard<std::mutex> lock(m_failedMutex);
    return m_aFailed;
}

BOOL CDicomImportDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // A refusal's whole text is read in the list: long lines wrap at its width, and the entries' lines alternate in
    // shade so that one is told from the next.
    if (auto* list = qobject_cast<QListWidget*>(GetDlgItemWidget(IDC_FAILED_LIST))) {
        list->setWordWrap(true);
        list->setAlternatingRowColors(true);
        list->setTextElideMode(Qt::ElideNone);
        list->setResizeMode(QListView::Adjust);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // Posted rather than called, so the import starts from the message queue after this
    // initialization has returned, by the same path as a click on the button.
    if (m_bAutoStart)
        PostMessage(WM_COMMAND, MAKEWPARAM(IDC_IMPORT, BN_CLICKED), 0);
    return TRUE;
}

// Besides binding the controls, this ties the status and source texts to their members. Code that
// changes either member calls UpdateData(FALSE) to show it.
void CDicomImportDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_IMPORT, m_btnImport);
    DDX_Control(pDX, IDC_BROWSE, m_btnBrowse);
    DDX_Text(pDX, IDC_STATUS, m_strStatus);
    DDX_Text(pDX, IDC_SOURCE, m_strSourceFolder);
    DDX_Control(pDX, IDC_PROGRESS, m_ctrlProgress);
    DDX_Control(pDX, IDC_FAILED_LIST, m_lstFailed);
}

BOOL CDicomImportDlg::OnCommand(UINT id, UINT code)
{
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_IMPORT: OnBnClickedImport(); return TRUE;
        case IDC_BROWSE: OnBnClickedBrowse(); return TRUE;
        case IDCANCEL: OnBnClickedCancel(); return TRUE;
        default: break;
        }
    }
    return CDialog::OnCommand(id, code);
}

LRESULT CDicomImportDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_IMPORT_STATUS)
        return OnImportStatus(wParam, lParam);
    return CDialog::OnMessage(message, wParam, lParam);
}

// The thread is stopped before the dialog ends because it works on the dialog's members. After an
// import that took every entry, closing still reports IDOK, so the caller learns that the studies
// went in.
void CDicomImportDlg::OnClose()
{
    StopImportThread();
    m_bEnded = TRUE;
    if (m_bAllImported)
        EndDialog(IDOK);
    else
        CDialog::OnCancel();
}

void CDicomImportDlg::OnBnClickedBrowse()
{
    if (BrowseForFolderWithSelection(m_strSourceFolder, vx::res::LoadString(IDS_BROWSE_IMPORT_SOURCE), this))
        UpdateData(FALSE);
}

void CDicomImportDlg::OnBnClickedImport()
{
    // With Browse disabled, the user cannot change the source folder through it while the thread
    // reads that string without a lock.
    m_btnImport.EnableWindow(FALSE);
    m_btnBrowse.EnableWindow(FALSE);
    m_bAutoStart = TRUE;
    // The earlier thread must be gone before the flag is cleared; otherwise it could miss its
    // cancellation and write into the lists being reset.
    StopImportThread();
    m_bCancelImport.store(0);
    {
        std::lock_guard<std::mutex> lock(m_failedMutex);
        m_aFailed.clear();
        m_Tally = ImportTally();
    }
    m_bAllImported = FALSE;
    m_lstFailed.ResetContent();
    // Created suspended so that automatic deletion is switched off before the thread can run. A
    // quick import could otherwise end and delete the object that StopImportThread still waits on.
    m_pImportThread = AfxBeginThread(&CDicomImportDlg::DicomImportThreadProc, this, THREAD_PRIORITY_NORMAL, 0,
                                     CREATE_SUSPENDED);
    if (m_pImportThread) {
        m_pImportThread->m_bAutoDelete = FALSE;
        m_pImportThread->ResumeThread();
    }
}

void CDicomImportDlg::OnBnClickedCancel()
{
    if (m_pImportThread) {
        // The thread's last message (close) ends the dialog.
        StopImportThread();
        return;
    }
    StopImportThread();
    m_bEnded = TRUE;
    if (m_bAllImported)
        EndDialog(IDOK);
    else
        CDialog::OnCancel();
}

// Blocks the calling thread until the worker ends. It also serves to clean up after a worker that
// has finished: raising the flag does no harm then, since the next start clears it.
BOOL CDicomImportDlg::StopImportThread()
{
    if (!m_pImportThread)
        return TRUE;
    m_bCancelImport.store(1);
    // The thread polls the flag between files; it is waited for as long as it takes, since it uses this dialog.
    for (;;) {
        // Only a timeout repeats the wait. A failed wait also leaves the loop, which would
        // otherwise never end.
        const DWORD wait = WaitForSingleObject(m_pImportThread->m_hThread, 100);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_FAILED)
            break;
        if (wait != WAIT_TIMEOUT)
            break;
    }
    vx::DeleteWhenEnded(m_pImportThread);
    m_pImportThread = nullptr;
    return TRUE;
}

LRESULT CDicomImportDlg::OnImportStatus(WPARAM code, LPARAM value)
{
    switch (static_cast<int>(code)) {
    case IMPORT_STATUS_DONE: {
        // The message may arrive before the thread procedure has returned, so the thread is waited
        // for first.
        StopImportThread();
        bool noted = false;
        {
            // The lock ends with this block because ShowImportEnd takes the same mutex, which is
            // not recursive.
            std::lock_guard<std::mutex> lock(m_failedMutex);
            noted = m_Tally.noted > 0 || m_Tally.skipped > 0;
        }
        if (noted) {
            // Every entry went in, some with a note the user should read or beside a folder left out: the dialog stays
            // open to show it.
            m_bAllImported = TRUE;
            ShowImportEnd();
            break;
        }
        m_bEnded = TRUE;
        CDialog::OnOK();
        break;
    }
    case IMPORT_STATUS_FAILURES:
    case IMPORT_STATUS_PRESENT:
        // The dialog stays open with the entries that failed or were already there, each with its file and reason.
        if (code == IMPORT_STATUS_FAILURES)
            LogError(u"DICOM Import : Failed %d of %d", static_cast<int>(value), m_nTotalEntries);
        // Failures and entries already present share this ending. `m_bAllImported` stays FALSE
        // from the start of the import, so closing the dialog afterwards goes through OnCancel.
        StopImportThread();
        ShowImportEnd();
        break;
    // The close is posted, so this handler returns before the dialog is taken down.
    case IMPORT_STATUS_CLOSE: PostMessage(WM_CLOSE); break;
    case IMPORT_STATUS_START:
        m_nTotalEntries = static_cast<int>(value);
        m_strStatus = vx::res::LoadString(IDS_IMPORTING_PLEASE_WAIT);
        // The range is the number of entries, so progress values are plain entry counts: 30 of 120
        // fills a quarter of the bar.
        m_ctrlProgress.SetRange32(0, static_cast<int>(value));
        UpdateData(FALSE);
        break;
    case IMPORT_STATUS_PROGRESS: m_ctrlProgress.SetPos(static_cast<int>(value)); break;
    default: break;
    }
    return 0;
}

// Copies tally and lines under the lock and fills the controls after releasing it. The total comes
// from the start message, not from the sink's counts. Enabling both buttons at the end allows
// another import from the same dialog.
void CDicomImportDlg::ShowImportEnd()
{
    ImportTally tally;
    QStringList lines;
    {
        std::lock_guard<std::mutex> lock(m_failedMutex);
        tally = m_Tally;
        lines = m_aFailed;
    }
    tally.total = m_nTotalEntries;
    m_strStatus = ImportEndText(tally, CKORLog::GetInstance()->GetApplicationLogPath());
    UpdateData(FALSE);
    m_lstFailed.ResetContent();
    for (const QString& line : lines)
        m_lstFailed.AddString(line);
    m_ctrlProgress.SetPos(0);
    m_btnImport.EnableWindow(TRUE);
    m_btnBrowse.EnableWindow(TRUE);
}

UINT CDicomImportDlg::DicomImportThreadProc(LPVOID param)
{
    auto* dlg = static_cast<CDicomImportDlg*>(param);
    Sink sink(*dlg);
    // No exception of these two kinds may leave the thread procedure. Both handlers fall through
    // to the common ending below, which adds a line and posts a failure count of 1, so the dialog
    // still gets a final message and enables its buttons again.
    try {
        DicomImportInputs in;
        in.sourceFolder = dlg->m_strSourceFolder;
        in.targetRoot = dlg->m_strTargetFolder;
        in.cancel = &dlg->m_bCancelImport;
        return static_cast<UINT>(RunDicomImport(in, sink));
    } catch (CException* e) {
        ReportException(QStringLiteral("DICOM Import"), e);
    } catch (const std::exception& e) {
        ReportException(QStringLiteral("DICOM Import: ") + QString::fromLocal8Bit(e.what()), nullptr);
    }
    // An import that ended by an exception counts as failed as a whole.
    sink.EntryFailed(dlg->m_strSourceFolder, QStringLiteral("the import stopped with an error"));
    sink.PostStatus(IMPORT_STATUS_FAILURES, 1);
    return static_cast<UINT>(-1);
}
