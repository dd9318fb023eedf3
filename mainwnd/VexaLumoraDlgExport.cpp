// The main window's DICOM export commands.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"
#include "core/KORLog.h"
#include "export/formats/RotatedVolumeExport.h"
#include "export/ui/ExportDicomDlg.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "platform/ui/Dialog.h"
#include "resources/StringTable.h"
#include "screens/twod/TwoDDialog.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

constexpr UINT kWaitTemplate = 5499;
constexpr int IDC_WAIT_TEXT = 5439;
constexpr UINT IDS_APP_CAPTION = 5780;
constexpr UINT IDS_EXPORTING_ROTATED = 6328;
constexpr UINT IDS_ROTATED_EXPORT_FAILED = 6330;
constexpr UINT IDS_ROTATED_EXPORT_CANCELLED = 12174;
constexpr UINT IDS_ERROR_CAPTION = 12000;
constexpr UINT IDS_DONE = 5895;
constexpr UINT IDS_INFORMATION_CAPTION = 5764;
constexpr DWORD kStopWait = 15000;
// The 2D window's kind of a reconstructed panoramic image.
constexpr int kTwoDPanoramicImage = 3;

QString DicomExportFolder()
{
    // The stored profile entry wins. The mapped C:\DICOM Exports path is only the default handed
    // over with the lookup, and both export commands start from this folder.
    return theApp.GetProfileString(QStringLiteral("Defaults"), QStringLiteral("DICOM Export Folder"),
                                   vx::Places::MapWindowsPath(QStringLiteral("C:\\DICOM Exports")));
}

} // namespace

// The study loaded in the viewer, or the 2D window's panoramic image alone when it shows one.
void CVexaLumoraDlg::OnExportOriginalStudy()
{
    CExportDicomDlg dlg(this);
    // The fields have to be filled before DoModal, which returns only once the dialog is closed.
    dlg.m_strDestination = DicomExportFolder();
    if (const CTwoDDialog* twoD = TwoDScreen(); twoD && twoD->m_nImageType == kTwoDPanoramicImage) {
        dlg.m_bPanOnly = true;
        dlg.m_strPanFile = twoD->m_strPath;
    }
    dlg.DoModal();
}

// Runs the rotated export on a worker thread and stays in this function until that thread ends,
// keeping the windows alive through a nested event loop. The outcome is then read from the
// worker's flags and its exit code.
void CVexaLumoraDlg::OnExportRotatedStudy()
{
    auto worker = std::make_unique<CWorkerThreadExportRotatedVolume>(WorkerThreadProc);
    // Sizes and counts share one axis order: columns, rows, slices. The worker has all its input
    // before its thread exists.
    worker->m_adVoxelSize[0] = m_StudySummary.m_dVoxelSize;
    worker->m_adVoxelSize[1] = m_StudySummary.m_dColumnSpacing;
    worker->m_adVoxelSize[2] = m_StudySummary.m_dSliceThickness;
    worker->m_anVolumeSize[0] = theApp.m_StudyInfo.m_nColumns;
    worker->m_anVolumeSize[1] = theApp.m_StudyInfo.m_nRows;
    worker->m_anVolumeSize[2] = theApp.m_StudyInfo.m_nNumSlices;
    worker->m_sFillValue = theApp.m_StudyInfo.m_sMinValue;
    worker->m_Rotation = m_VolumeRotation;
    worker->m_bAddAsNewStudy = theApp.m_bRotatedVolumeNewStudy;
    worker->m_strStudyFolder = theApp.m_szStudyFolder;
    worker->m_strImageRoot = theApp.m_szImageRoot;
    worker->m_strExportFolder = DicomExportFolder();
    worker->m_strVersionText = theApp.m_szVersionText;
    // Only the pointer to the loaded slices is handed over; no voxels are copied here, so the
    // slices must stay loaded until the thread ends.
    worker->m_ppSlices = theApp.m_ppSlices.load();
    // The thread is created suspended so that the wait box can be up before any work starts. On
    // failure the unique_ptr frees the worker.
    if (!worker->CreateThread(CREATE_SUSPENDED)) {
        theApp.MessageBoxFromIds(this, IDS_ROTATED_EXPORT_FAILED, IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
        return;
    }

    // The wait box is the only window the user can reach while the export runs: it shows the progress and a Cancel.
    CDialog wait(kWaitTemplate, this);
    bool cancelled = false;
    // If the box cannot be created, the export still runs, but without progress text or a Cancel
    // button.
    if (wait.Create(kWaitTemplate, this)) {
        wait.setWindowModality(Qt::ApplicationModal);
        wait.SetWindowText(vx::res::LoadString(IDS_APP_CAPTION));
        wait.SetDlgItemText(IDC_WAIT_TEXT, vx::res::LoadString(IDS_EXPORTING_ROTATED));
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), &wait);
        cancel->setObjectName(QStringLiteral("RotatedExportCancel"));
        // The box grows by the button's height plus 8, and the button sits 6 above the new bottom
        // edge. With a 24 high button, a box of 100 becomes 132 and the button starts at 102, just
        // below the old area.
        wait.resize(wait.width(), wait.height() + cancel->sizeHint().height() + 8);
        cancel->move((wait.width() - cancel->sizeHint().width()) / 2, wait.height() - cancel->sizeHint().height() - 6);
        // The button pointer is captured by value because it goes out of scope before the loop
        // runs. The click does not end the wait: it notes the cancel, raises the thread's priority
        // as the only signal to the worker, and the loop goes on until the thread has ended.
        QObject::connect(cancel, &QPushButton::clicked, &wait, [&, cancel] {
            cancelled = true;
            cancel->setEnabled(false);
            worker->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
        });
        wait.CenterWindow();
        wait.ShowWindow(SW_SHOW);
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    worker->ResumeThread();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // A timeout of 0 only tests the handle, so the window thread never blocks here.
        if (WaitForSingleObject(worker->m_hThread, 0) == WAIT_OBJECT_0) {
            loop.quit();
            return;
        }
        // The total stays unused until it is above zero. With 41 of 200 slices done, the text
        // reads slice 42 of 200.
        const int total = worker->m_nSlicesTotal.load();
        if (total > 0 && wait.isVisible())
            wait.SetDlgItemText(IDC_WAIT_TEXT,
                                vx::res::LoadString(IDS_EXPORTING_ROTATED)
                                    + vx::Format(u"\nslice %d of %d", worker->m_nSlicesDone.load() + 1, total));
    });
    poll.start(50);
    loop.exec();
    poll.stop();
    QGuiApplication::restoreOverrideCursor();
    // The box goes before the worker is given up, since its Cancel handler uses the worker.
    wait.DestroyWindow();

    DWORD exitCode = 0;
    // A thread that ended with the failure exit code counts as failed even if it never set its own
    // flag, and its declined flag is then ignored.
    const bool crashed = GetExitCodeThread(worker->m_hThread, &exitCode) && exitCode == WORKER_EXIT_FAILED;
    const bool failed = worker->m_bFailed != 0 || crashed;
    const bool declined = worker->m_bDeclined != 0 && !crashed;
    // The flags are copied out above because ownership of the worker passes to DeleteWorkerThread.
    CWorkerThreadExportRotatedVolume* ended = worker.release();
    DeleteWorkerThread(ended);
    // Both parts are needed: a Cancel click that comes too late to stop a successful export still
    // ends in the done message. After a click alone, no message is shown.
    if ((cancelled || declined) && failed) {
        LogInfo(u"CVexaLumoraDlg::OnExportRotatedStudy: the rotated export was cancelled");
        // The user's No to the export folder's question: nothing was written, as asked.
        if (declined)
            theApp.MessageBoxFromIds(this, IDS_ROTATED_EXPORT_CANCELLED, IDS_INFORMATION_CAPTION,
                                     MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (failed)
        theApp.MessageBoxFromIds(this, IDS_ROTATED_EXPORT_FAILED, IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
    else
        theApp.MessageBoxFromIds(this, IDS_DONE, IDS_INFORMATION_CAPTION, MB_OK | MB_ICONINFORMATION);
}
