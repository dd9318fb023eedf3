// The main window's study load: from a click in the study list (message 2025) to the Preview's projections. It
// chooses the work-up, unloads the previous study, starts the raw-data and study-info workers and polls them
// (timers 1004 and 1003), applies the volume steps after the raw data is in (scan-field blanking, the Brellix filter,
// the rotation centre, the tall-volume figures), restores the rotation and reads or computes the three projections,
// and cuts them to the central band. It also owns the unload of a study and the first paint's command-line study.
//
// Workers are stopped in the program's order (stop signal, then a wait of 8000 ms); one that has not ended by then is
// left to end on its own and freed afterwards, never under its running thread. While a worker of a load exists a
// further request to open a study is ignored.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"
#include "app/WorkerThreadGetRawData.h"
#include "core/DataPersonName.h"
#include "core/KORLog.h"
#include "database/store/CommandLineStudy.h"
#include "database/store/PrivateWorkingCopy.h"
#include "database/store/ServerStatusFolder.h"
#include "database/store/StudyPathRebase.h"
#include "database/store/WorkupFolders.h"
#include "database/ui/SelectWorkupDialog.h"
#include "database/ui/StudyListDlg.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "platform/SharedFolders.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/ui/Feedback.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "screens/implant/model/ImplantJaw.h"
#include "screens/pipeline/ScreenDialog.h"
#include "volume/AppInputs.h"
#include "volume/BrellixFilter.h"
#include "volume/StudyLoadSteps.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <cmath>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

constexpr UINT_PTR kScreenRequestTimer = 4001;
constexpr UINT kVoiProgressText = 5671;
constexpr UINT kPanoProgressText = 5670;
constexpr UINT kClearingMemoryText = 5987;
constexpr UINT kProductCaption = 5780;
// The captions of the boxes of an open: a warning over what went wrong or what is asked, and over a write that failed
// for want of room or permission the question whether the disk is full or write-protected.
constexpr UINT kWarningCaption = 5776;
constexpr UINT kCannotWriteCaption = 5956;
// Work-ups set aside by another process of this user that may still run (another login's, another computer's) are
// left to its own clean-up for this long before a start removes them.
constexpr qint64 kLeftoverWorkupAgeSeconds = 24 * 60 * 60;
// How often the raw-data wait looks at the loader's event.
constexpr int kRawDataPollMs = 20;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// Serialises cancelling the raw-data worker.
std::mutex g_rawDataCancelMutex;

// Stops a worker in the program's order and frees it once its thread has ended; clears the pointer.
template <class T>
void StopAndDelete(T*& worker)
{
    if (!worker)
        return;
    StopWorkerThread(worker, CVexaLumoraDlg::WORKER_STOP_WAIT_MS);
    DeleteWorkerThread(worker);
}

void SetText(CWndRef& control, const QString& text)
{
    if (control)
        control.SetWindowText(text);
}

// The Preview's views whose projections are cached, in the order they are read.
constexpr int kPreviewKinds[3] = {VS_RL, VS_AP, VS_CC};

} // namespace

// --- Opening a study -------------------------------------------------------------------------------------------------

void CVexaLumoraDlg::OnStudySelected()
{
    if (m_pExportCDDlg) {
        CWaitCursor wait;
        theApp.m_aCDStudyPaths.clear();
        std::uint64_t bytes = 0;
        if (m_pStudyListDlg) {
            for (const QString& folder : m_pStudyListDlg->m_aCheckedStudies) {
                theApp.m_aCDStudyPaths.append(folder);
                bytes += GetSelectedStudiesSize(folder);
            }
        }
        m_dCDMegabytes = static_cast<double>(bytes) / (1024.0 * 1024.0);
        UpdateExportCDGauge();
        return;
    }
    if (m_pStudyInfoThread || m_pPanoWorker || m_pRawDataThread || m_pPanoFilterThread || m_bInRotationAndViews)
        return;
    LoadSelectedStudy(0, FALSE);
}

std::uint64_t CVexaLumoraDlg::GetSelectedStudiesSize(const QString& path) const
{
    if (!m_pExportCDDlg)
        return 0;
    return vx::load::SumFolderFiles(path);
}

void CVexaLumoraDlg::TellStudyFolderSwapped(const QString& folder)
{
    theApp.MessageBoxWithCaptionId(
        this, vx::Format(vx::res::LoadString(IDS_STUDY_FOLDER_SWAPPED), QDir::toNativeSeparators(folder)),
        kWarningCaption, MB_OK | MB_ICONWARNING);
}

BOOL CVexaLumoraDlg::LoadSelectedStudy(int index, BOOL keepLoading)
{
    if (m_bOpeningStudy) {
        LogInfo(u"CVexaLumoraDlg::LoadSelectedStudy a study is being opened; the request to open another is ignored");
        return FALSE;
    }
    m_bOpeningStudy = 1;
    const auto opened = qScopeGuard([this] { m_bOpeningStudy = 0; });
    m_bLoadedSavedWorkup = 0;
    // Another work-up of the loaded study keeps its volume: it is that study's, whatever the list has selected since.
    const QString selected = keepLoading ? theApp.m_szStudyFolder
                                         : (m_pStudyListDlg ? m_pStudyListDlg->GetSelectedStudyPath() : QString());
    if (selected.isEmpty() || RefuseGoneStudy(selected))
        return FALSE;
    // The study the user chose, as the list's row names it: its slices must be that study's.
    const std::optional<vx::load::StudyIdentity> rowStudy =
        keepLoading || !m_pStudyListDlg ? std::nullopt : m_pStudyListDlg->SelectedStudyIdentity();
    if (theApp.m_abWorkupModified[0] && !theApp.m_bTwoDStudyOpen && AskSaveWorkup() == 2)
        return FALSE;

    const QString keptStudy = theApp.m_szStudyFolder;
    const QString keptWorkup = theApp.m_szWorkupFolder;
    const int keptNumber = theApp.m_nWorkupNumber;
    auto restore = [&] {
        theApp.m_szStudyFolder = keptStudy;
        theApp.m_szWorkupFolder = keptWorkup;
        theApp.m_nWorkupNumber = keptNumber;
        SetText(theApp.m_pFolderText, keptStudy);
    };
    theApp.m_szStudyFolder = selected;
    SetText(theApp.m_pFolderText, selected);

    // The working copy is rebuilt below, by the workstation that holds its lock only: while another workstation has
    // the study open, or whenever the lock cannot be had (a lock file this user may not use, a folder that cannot be
    // written), the shared working copy stays as it is, and the study opens here to look only (on a working copy of
    // this workstation's own) if the user wants it. A lock left by a workstation that no longer runs is taken over.
    std::unique_ptr<vx::workup::WorkupLock> lock;
    vx::workup::LookOnly lookOnly;
    const bool ownLock = m_pWorkupLock && QDir::cleanPath(m_pWorkupLock->StudyFolder()) == QDir::cleanPath(selected);
    if (!ownLock) {
        lock = std::make_unique<vx::workup::WorkupLock>();
        QString logText;
        lookOnly = vx::workup::TakeStudyLock(*lock, selected, vx::Places::ComputerName(), &logText);
        if (lookOnly.IsSet()) {
            LogWarning(u"%s", logText);
            lock.reset();
        } else if (!logText.isEmpty()) {
            LogInfo(u"%s", logText);
        }
        // Where the study's folder cannot be written at all, it opens to look only without a question: the status
        // strip says why. A link on the way to its work-ups is told at once: the user can mend it.
        if (lookOnly.why == vx::workup::LookOnly::Why::Link)
            theApp.MessageBoxWithCaptionId(this, lookOnly.RefusalText(), kWarningCaption, MB_OK | MB_ICONWARNING);
        if (lookOnly.Asks()) {
            // Return leaves the study unopened.
            const int answer = theApp.MessageBoxWithCaptionId(this, lookOnly.QuestionText(), kWarningCaption,
                                                              MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
            if (answer != IDYES) {
                LogInfo(u"The study %s was not opened: its work-up is kept as it is", selected);
                restore();
                return FALSE;
            }
            LogInfo(u"The study %s is opened here to look only", selected);
        }
    }

    // The study folder whose lock is taken must still be the one its path leads to before anything is written into
    // it: another user's tool may have renamed it and put another folder in its place (the writes would then fail).
    vx::workup::WorkupLock* const held = ownLock ? m_pWorkupLock.get() : lock.get();
    const auto swapped = [&] {
        if (!held || held->IsStudyFolderReached())
            return false;
        LogError(u"The study %s was not opened: its folder was renamed or replaced by another folder after its "
                 u"work-up lock was taken",
                 selected);
        TellStudyFolderSwapped(selected);
        restore();
        return true;
    };
    if (swapped())
        return FALSE;

    QStringList list;
    QString unlisted;
    const int saved = GetWorkupFolders(theApp.m_szStudyFolder, list, &unlisted, lookOnly.IsSet());
    if (saved < 0 && lookOnly.why == vx::workup::LookOnly::Why::Link) {
        // Told with the link above: the work-ups lie behind it.
        LogWarning(u"The work-ups of %s are not listed: %s", selected, vx::LinkNotFollowedText(lookOnly.facts.path));
    } else if (saved < 0) {
        // The study opens on its working copy alone; the user learns why its work-ups are missing.
        LogError(u"The work-ups of %s could not be listed: %s cannot be made or read", selected, unlisted);
        theApp.MessageBoxWithCaptionId(
            this, vx::Format(vx::res::LoadString(IDS_WORKUPS_NOT_LISTED), QDir::toNativeSeparators(unlisted)),
            kWarningCaption, MB_OK | MB_ICONWARNING);
    }
    theApp.m_nWorkupNumber = 0;
    theApp.m_szWorkupFolder = list.isEmpty() ? vx::workup::WorkupFolderPath(selected, 0) : list.first();
    int chosen = 0;
    if (saved > 0) {
        CSelectWorkupDialog dlg(this);
        dlg.m_pFolders = &list;
        dlg.m_szStudyFolder = theApp.m_szStudyFolder;
        dlg.m_szLookOnlyRefusal = lookOnly.RefusalText();
        dlg.m_bSaveMode = FALSE;
        if (dlg.DoModal() != IDOK || dlg.m_nChosenIndex < 0 || dlg.m_nChosenIndex >= list.size()) {
            restore();
            return FALSE;
        }
        chosen = dlg.m_nChosenIndex;
        theApp.m_szWorkupFolder = list[chosen];
        theApp.m_nWorkupNumber = dlg.m_nChosenNumber;
    }
    // A study open to look only gets a working copy of its own, filled from the chosen work-up; the shared working
    // copy is neither read nor written.
    QString lookOnlyCopy;
    if (lookOnly.IsSet()) {
        lookOnlyCopy = vx::workup::MakePrivateWorkingCopy(chosen > 0 ? list[chosen] : QString());
        if (lookOnlyCopy.isEmpty()) {
            LogError(u"No working copy of its own could be made to look at %s", selected);
            theApp.MessageBoxWithCaptionId(this,
                                           vx::Format(vx::res::LoadString(IDS_LOOK_ONLY_COPY_NOT_MADE),
                                                      QDir::toNativeSeparators(vx::Places::TempFolder())),
                                           kCannotWriteCaption, MB_OK | MB_ICONWARNING);
            restore();
            return FALSE;
        }
    }
    if (swapped())
        return FALSE;
    if (!ownLock)
        m_pWorkupLock = std::move(lock);
    // The previous study's own working copy goes once nothing of it runs any more (below, after the unload).
    const QString previousLookOnlyCopy = std::exchange(m_szLookOnlyWorkup, lookOnlyCopy);
    m_LookOnly = lookOnly;
    ShowLookOnlyState();

    bool newWorkup = false;
    if (!lookOnlyCopy.isEmpty()) {
        theApp.m_szWorkupFolder = lookOnlyCopy;
        theApp.m_nWorkupNumber = 0;
        m_bLoadedSavedWorkup = chosen > 0 ? 1 : 0;
    } else if (!list.isEmpty()) {
        // The working copy is emptied at once; its old files are deleted beside the load, or here when no thread
        // can be had.
        const vx::workup::SetAsideWorkup aside = vx::workup::SetWorkupFilesAside(list.first());
        if (!aside.IsEmpty())
            StartWorkupCleanup([aside] { vx::workup::RemoveSetAsideWorkup(aside); });
        if (theApp.m_nWorkupNumber < 1) {
            vx::MakeOwnFolderPath(theApp.m_szWorkupFolder);
            newWorkup = true;
        } else {
            vx::MakeOwnFolderPath(list.first());
            CopyWorkupFolder(chosen, 0, list, FALSE);
            theApp.m_nWorkupNumber = 0;
            theApp.m_szWorkupFolder = list.first();
            m_bLoadedSavedWorkup = 1;
        }
    }
    m_nLoadedStudyIndex = index;

    UnloadDataset(keepLoading);
    vx::workup::RemovePrivateWorkingCopy(previousLookOnlyCopy);
    SetText(theApp.m_pMandibleStatusText, QStringLiteral("---"));
    SetText(theApp.m_pMaxillaStatusText, QStringLiteral("---"));
    ++m_nLoadCount;
    m_aStudyInfoRows.clear();
    m_bStudyInfoReady = 0;
    m_csVoiProgress = vx::res::LoadString(kVoiProgressText);
    m_csPanoProgress = vx::res::LoadString(kPanoProgressText);
    m_bVoiPending = 1;
    m_bPanInProgress = 1;
    Invalidate(FALSE);
    theApp.m_bScanFieldRemoved = 0;

    ReadPreviewStatusFile();
    // Read before the study's size is known, the Zavrin state may have been refused: it is read again once the
    // projections are there.
    m_bZcfStatusPending = m_bZcfMode ? 0 : 1;
    // A new work-up counts as changed; the unload and the status file's reading above clear the flag, so it is set
    // after them.
    if (newWorkup)
        theApp.m_abWorkupModified[0] = 1;
    if (!keepLoading)
        m_OpenedRowStudy = rowStudy;
    StartStudyLoaders(keepLoading);
    return TRUE;
}

void CVexaLumoraDlg::StartWorkupCleanup(std::function<void()> job)
{
    // A clean-up still under way is waited for by the next one, on its thread: the window goes on at once.
    struct Work {
        std::jthread previous;
        std::function<void()> job;
    };
    const auto work = std::make_shared<Work>(Work{std::move(m_WorkupCleanup), std::move(job)});
    const auto run = [work] {
        if (work->previous.joinable())
            work->previous.join();
        try {
            work->job();
        } catch (const std::exception& e) {
            LogError(u"Work-up clean-up failed: %s", QString::fromLocal8Bit(e.what()));
        }
    };
    try {
        m_WorkupCleanup = std::jthread(run);
    } catch (const std::system_error&) {
        run();   // no thread to be had: done here
    }
}

void CVexaLumoraDlg::StartLeftoverWorkupSweep()
{
    StartWorkupCleanup([] { vx::workup::RemoveLeftoverSetAsides(kLeftoverWorkupAgeSeconds); });
}

void CVexaLumoraDlg::OnLoadDifferentWorkup()
{
    if (m_nLoadedStudyIndex >= 0)
        LoadSelectedStudy(m_nLoadedStudyIndex, TRUE);
}

// --- Unloading -------------------------------------------------------------------------------------------------------

BOOL CVexaLumoraDlg::UnloadDataset(BOOL keepLoading)
{
    KillTimer(TIMER_STUDY_INFO);
    KillTimer(kScreenRequestTimer);
    EndScreenRequest();
    if (!keepLoading) {
        KillTimer(TIMER_RAW_DATA);
        // Ends a raw-data wait under way: it sees the count change.
        ++m_nUnloadGeneration;
        if (m_pRawDataWaitLoop)
            m_pRawDataWaitLoop->quit();
    }
    ClearPanoramicState();
    theApp.m_bCentreBandApplied = 0;
    // The QC view shows a frame of the study that goes.
    CloseQCView();
    if (!keepLoading) {
        // The screens go without their close operations: nothing of theirs is written for the next study.
        for (CWndBase** screen : {&m_pImplantScreen, &m_pTwoDScreen}) {
            if (*screen) {
                (*screen)->DestroyWindow();
                delete *screen;
                *screen = nullptr;
            }
        }
        for (CScreenDialog** screen : {&m_pTMJScreen, &m_pMPRScreen, &m_pCephScreen}) {
            if (CScreenDialog* s = std::exchange(*screen, nullptr)) {
                s->DestroyWindow();
                delete s;
            }
        }
        SetText(theApp.m_pStatusText, vx::res::LoadString(kClearingMemoryText));
        CancelRawDataLoader();
        StopAndDelete(m_pRawDataThread);
    }
    StopAndDelete(m_pStudyInfoThread);
    // The airway tag, its voxels, profile and seed are the study's.
    m_bAirwaysTagged = 0;
    m_vecAirwayVoxels.clear();
    m_pAirwayProfile.clear();
    theApp.m_anAirwaySeed = {-1, -1, -1};

    m_dZoomCC = m_dZoomRL = m_dZoomAP = m_dPanZoom = -1.0;
    theApp.ResetViewModes();
    ClearPreviewPanes();
    for (int slot = 0; slot < kMeasurementSlots; ++slot) {
        m_aDistance[slot].fill(MeasurementState{});
        m_aHUBox[slot].fill(MeasurementState{});
        m_anDistanceCount[slot] = 0;
        m_anHUCount[slot] = 0;
    }
    ResetPreviewMeasurements();
    // The jaw is the study's: the next one starts on the lower jaw, as the program does, and takes its own from its
    // work-up or its detection. The arch edit waits for a press on the next study's points.
    m_bMandible = vx::implant::kStudyStartsOnMandible ? 1 : 0;
    m_PanoState.mandibleShown = vx::implant::kStudyStartsOnMandible;
    m_nArchEditMode = 0;
    m_nSelectedPointMand = m_nSelectedPointMax = 1;
    if (!keepLoading)
        theApp.FreeVolumeSlices();
    m_Projections.FreeAll();
    FreePreviewDisplayBuffers();
    if (!keepLoading) {
        m_bStudyInfoReady = 0;
        theApp.SetVolumeState(VOLUME_STATE_EMPTY);
        theApp.m_abWorkupModified[0] = 0;
        // The 2D window's states are those of the study that goes.
        for (vx::twod::TwoDImageState& state : m_aTwoDImageState)
            state.bValid = 0;
        m_csVoiProgress.clear();
        m_csPanoProgress.clear();
        ClearPreviewPanes();
        ResetQCFramesCheck();
    }
    return TRUE;
}

void CVexaLumoraDlg::ClearPreviewPanes()
{
    m_nLoadCount = 0;
    Invalidate(FALSE);
}

// --- The loaders -----------------------------------------------------------------------------------------------------

void CVexaLumoraDlg::StartStudyLoaders(BOOL skipRawData)
{
    StopAndDelete(m_pStudyInfoThread);
    if (!skipRawData)
        StartRawDataLoader();
    m_aStudyInfoRows.clear();
    auto* worker = new CWorkerThreadGetStudyInfo(WorkerThreadProc);
    if (!worker->CreateThread(CREATE_SUSPENDED)) {
        delete worker;
        return;
    }
    worker->m_pSummary = &m_StudySummary;
    worker->m_bLookOnly = m_LookOnly.IsSet();
    worker->m_fnEnded = [this] { PostMessage(WM_LOADER_ENDED, TIMER_STUDY_INFO); };
    m_pStudyInfoThread = worker;
    worker->ResumeThread();
    SetTimer(TIMER_STUDY_INFO, TIMER_LOADER_MS);
}

void CVexaLumoraDlg::StopStudyLoaders()
{
    KillTimer(TIMER_STUDY_INFO);
    KillTimer(TIMER_RAW_DATA);
    CancelRawDataLoader();
    StopAndDelete(m_pRawDataThread);
    StopAndDelete(m_pStudyInfoThread);
}

void CVexaLumoraDlg::StartRawDataLoader()
{
    ResetEvent(m_hRawdataLoadingStatusEvent);
    StopRawDataLoader();
    auto* worker = new CWorkerThreadGetRawData(WorkerThreadProc);
    worker->m_fnEnded = [this] { PostMessage(WM_LOADER_ENDED, TIMER_RAW_DATA); };
    worker->m_bLookOnly = m_LookOnly.IsSet();
    if (!worker->CreateThread()) {
        delete worker;
        theApp.SetVolumeState(VOLUME_STATE_EMPTY);
        return;
    }
    m_pRawDataThread = worker;
    SetTimer(TIMER_RAW_DATA, TIMER_LOADER_MS);
}

void CVexaLumoraDlg::StopRawDataLoader()
{
    StopAndDelete(m_pRawDataThread);
    theApp.FreeVolumeSlices();
}

void CVexaLumoraDlg::CancelRawDataLoader()
{
    std::lock_guard<std::mutex> guard(g_rawDataCancelMutex);
    if (m_pRawDataThread)
        m_pRawDataThread->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
}

void CVexaLumoraDlg::OnStudyInfoTimer()
{
    KillTimer(TIMER_STUDY_INFO);
    if (!m_pStudyInfoThread)
        return;
    // A look, not a wait: the "Loading..." window and timer 1004 live on this thread and must not be held up while the
    // study-info worker waits for the raw data.
    if (WaitForSingleObject(m_pStudyInfoThread->m_hThread, 0) == WAIT_TIMEOUT) {
        SetTimer(TIMER_STUDY_INFO, TIMER_STUDY_INFO_AGAIN_MS);
        return;
    }
    OnStudyInfoReady();
}

void CVexaLumoraDlg::OnStudyInfoReady()
{
    m_bStudyInfoReady = 1;
    m_nSliceCount = m_StudySummary.m_nNumSlices;
    QString given, middle, family;
    DecodeDicomPersonName(m_StudySummary.m_csCharacterSet, m_StudySummary.m_csPatientName, given, middle, family);
    SetText(theApp.m_pPatientNameText, (given + u' ' + family).trimmed());
    m_aStudyInfoRows.clear();
    if (auto* worker = static_cast<CWorkerThreadGetStudyInfo*>(m_pStudyInfoThread)) {
        for (int r = 0; r < worker->m_nSliceRows; ++r)
            m_aStudyInfoRows.push_back(worker->m_aSliceRows[static_cast<std::size_t>(r)]);
    }
    Invalidate(FALSE);
    StopAndDelete(m_pStudyInfoThread);
    if (m_bTellingLoad && m_nTellingLoadGeneration == m_nUnloadGeneration) {
        m_bPreviewWaitsForLoadBox = 1;   // built once the box is closed
        return;
    }
    PostMessage(WM_COMMAND, ID_BUILD_PREVIEW);
}

void CVexaLumoraDlg::OnRawDataTimer()
{
    KillTimer(TIMER_RAW_DATA);
    if (EndModalLoopOnFatalExit())
        return;
    if (!m_pRawDataThread)
        return;
    if (WaitForSingleObject(m_pRawDataThread->m_hThread, 1) == WAIT_TIMEOUT) {
        SetTimer(TIMER_RAW_DATA, TIMER_LOADER_MS);
        return;
    }
    const bool loaded = theApp.GetVolumeState() == VOLUME_STATE_LOADED;
    // Slices of another study than the one whose row the user opened (the folders swapped before its lock was
    // taken): nothing of them is shown beside the row's patient.
    const CRawDataInfo& read = theApp.m_RawDataInfo;
    const bool otherStudy = loaded && m_OpenedRowStudy
                            && !vx::load::IsSameStudy(*m_OpenedRowStudy, {read.m_csPatientId, read.m_csStudyDate});
    if (!loaded || otherStudy) {
        const QString folder = theApp.m_szStudyFolder;
        const auto* worker = dynamic_cast<CWorkerThreadGetRawData*>(m_pRawDataThread);
        if (otherStudy || (worker && worker->m_bStudyFolderSwapped)) {
            // The study whose lock was taken was renamed and another folder put in its place before its images were
            // read, or its path led to another study's folder: nothing of the other is shown in its stead.
            if (otherStudy)
                LogError(u"The study %s was not opened: its images are of another study (patient %s of %s) than its "
                         u"row in the study list (patient %s of %s)",
                         folder, read.m_csPatientId, read.m_csStudyDate, m_OpenedRowStudy->patientId,
                         m_OpenedRowStudy->studyDate);
            else
                LogError(u"The study %s was not opened: its folder was renamed or replaced by another folder before "
                         u"its images were read",
                         folder);
            TellStudyFolderSwapped(folder);
        } else {
            const QString text = vx::res::LoadString(IDS_DICOM_DATASET_LOAD_ERROR) + QStringLiteral("\n\n") + folder;
            theApp.MessageBoxWithCaptionId(this, text, kProductCaption, MB_OK | MB_ICONERROR);
        }
        UnloadDataset(FALSE);
        ReleaseStudyWorkup();
        SetText(theApp.m_pFolderText, QString());
        SetText(theApp.m_pPatientNameText, QString());
        return;
    }
    const CStudyInfo& study = theApp.m_StudyInfo;
    if (vx::load::IsWideField(study.m_nColumns, study.m_dVoxelSize)) {
        theApp.m_bScanFieldRemoved = 1;
        RemoveOutsideScanField(FALSE);
    } else if (theApp.m_bScanFieldRemoved) {
        RemoveOutsideScanField(FALSE);
    }
    OnRawDataLoaded();
}

void CVexaLumoraDlg::OnRawDataLoaded()
{
    StopAndDelete(m_pRawDataThread);
    SetEvent(m_hRawdataLoadingStatusEvent);
    const AppInputs volume = ReadAppInputs();
    ApplyBrellixFilterIfEnabled(theApp, volume);   // logs the run and a failure
    m_VolumeRotation.SetCentre(volume.nColumns / 2, volume.nRows / 2, volume.nSlices / 2);
    const vx::load::TallVolume tall = vx::load::ComputeTallVolume(volume.nSlices, theApp.m_StudyInfo.m_dSliceThickness);
    theApp.m_bTallVolume = tall.tall ? 1 : 0;
    if (tall.tall)
        theApp.m_nTallVolumeTopSlices = tall.topSlices;
    // A gantry-tilted series is moved back into place, or (a multi-frame file without its frames' positions) shown
    // as stored: the user is told once, with the study named.
    const double unsheared = theApp.m_RawDataInfo.m_dGantryTiltDeg;
    const double unplaced = theApp.m_RawDataInfo.m_dUnplacedTiltDeg;
    if (unsheared != 0.0 || unplaced != 0.0) {
        // Said with the distance the slices are shown apart: their spacing across the tilt.
        const QString told =
            unsheared != 0.0 ? vx::res::LoadString(IDS_GANTRY_TILT_UNSHEARED)
                                   .arg(QString::number(unsheared, 'f', 1),
                                        QString::number(theApp.m_RawDataInfo.m_dStudySliceThickness, 'f', 3))
                             : vx::res::LoadString(IDS_GANTRY_TILT_UNPLACED).arg(QString::number(unplaced, 'f', 1));
        const QString text = told + QStringLiteral("\n\n") + theApp.m_szStudyFolder;
        // The open goes on once the box is closed (OnStudyInfoReady holds the Preview's build meanwhile).
        const std::uint64_t generation = m_nUnloadGeneration;
        m_bTellingLoad = 1;
        m_nTellingLoadGeneration = generation;
        theApp.MessageBoxWithCaptionId(this, text, kProductCaption, MB_OK | MB_ICONWARNING);
        m_bTellingLoad = 0;
        if (std::exchange(m_bPreviewWaitsForLoadBox, BYTE(0)) && m_nUnloadGeneration == generation)
            PostMessage(WM_COMMAND, ID_BUILD_PREVIEW);
    }
}

// --- Rotation and projections ----------------------------------------------------------------------------------------

void CVexaLumoraDlg::OnBuildPreview()
{
    LoadRotationAndViews(FALSE, FALSE);
}

void CVexaLumoraDlg::LoadRotationAndViews(BOOL redraw, BOOL noRedraw)
{
    if (m_bInRotationAndViews)
        return;
    m_bInRotationAndViews = 1;
    struct Guard {
        BYTE& flag;
        ~Guard() { flag = 0; }
    } guard{m_bInRotationAndViews};

    CWorkerThreadRotateVolume cache;
    cache.m_App = ReadAppInputs();
    cache.m_App.szWorkupFolder = theApp.m_szWorkupFolder;
    cache.m_pOwner = &m_Projections;

    m_VolumeRotation.SetLimitEnabled(true);
    theApp.m_adRotationAngles[0] = theApp.m_adRotationAngles[1] = theApp.m_adRotationAngles[2] = 0.0;
    double angles[3];
    if (cache.LoadRotationFile(angles)) {
        m_VolumeRotation.RotateAboutAxis(2, angles[0]);
        m_VolumeRotation.RotateAboutAxis(1, -angles[1]);
        m_VolumeRotation.RotateAboutAxis(0, angles[2]);
    }
    bool cached = true;
    const AppInputs& app = cache.m_App;
    for (int kind : kPreviewKinds) {
        const int radiograph = theApp.m_aViewMode[kind].nMode == VIEW_MODE_MIP ? 0 : 1;
        int size[2] = {0, 0};
        if (!cache.LoadVOIFile(kind, radiograph, true, size)) {
            cached = false;
            break;
        }
        // Views kept for a volume of other sizes (saved before the study's slices were brought to the pixel
        // spacing) are made anew.
        if (app.ppSlices
            && (size[0] != (kind == VS_RL ? app.nRows : app.nColumns)
                || size[1] != (kind == VS_CC ? app.nRows : app.nSlices))) {
            cached = false;
            break;
        }
        if (!cache.LoadVOIFile(kind, radiograph, false, size)) {
            cached = false;
            break;
        }
    }
    if (!cached) {
        const int result = WaitForRawData();
        if (result == RAW_DATA_TIMEOUT) {
            theApp.MessageBoxFromIds(this, IDS_IMAGE_DATA_TIMEOUT, kProductCaption, MB_OK);
            return;
        }
        if (result == RAW_DATA_ABORTED)
            return;
        if (!ComputePreviewProjections(TRUE))
            return;
    }
    CutToCentreBand();
    double a, b, c;
    double* degrees = theApp.m_adRotationAngles;
    m_VolumeRotation.GetEulerAngles(&degrees[0], &degrees[1], &degrees[2], &a, &b, &c);
    m_bVoiPending = 0;
    if (!noRedraw)
        OnProjectionsReady(redraw);
}

int CVexaLumoraDlg::WaitForRawData()
{
    if (WaitForSingleObject(m_hRawdataLoadingStatusEvent, 0) == WAIT_OBJECT_0)
        return RAW_DATA_READY;
    const std::uint64_t generation = m_nUnloadGeneration;
    QEventLoop loop;
    QTimer poll;
    QTimer timeout;
    int result = RAW_DATA_TIMEOUT;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (WaitForSingleObject(m_hRawdataLoadingStatusEvent, 0) == WAIT_OBJECT_0) {
            result = RAW_DATA_READY;
            loop.quit();
        }
    });
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        result = RAW_DATA_TIMEOUT;
        loop.quit();
    });
    poll.start(kRawDataPollMs);
    timeout.setSingleShot(true);
    timeout.start(static_cast<int>(m_dwRawDataWaitMs));
    QEventLoop* outer = m_pRawDataWaitLoop;
    m_pRawDataWaitLoop = &loop;
    loop.exec();
    m_pRawDataWaitLoop = outer;
    if (m_nUnloadGeneration != generation)
        return RAW_DATA_ABORTED;
    return result;
}

BOOL CVexaLumoraDlg::ComputePreviewProjections(BOOL applyFilter)
{
    (void)applyFilter;   // the display's filtered copies are made when the panes are prepared
    if (m_pImplantScreen)
        return FALSE;
    CWaitCursor wait;
    const AppInputs app = ReadAppInputs();
    if (!app.ppSlices || app.nColumns <= 0 || app.nRows <= 0 || app.nSlices <= 0)
        return FALSE;
    int average[3];
    for (int kind = VS_CC; kind <= VS_RL; ++kind)
        average[kind - VS_CC] = theApp.m_aViewMode[kind].nMode == VIEW_MODE_MIP ? 0 : 1;
    return BuildPreviewProjections(m_Projections, m_VolumeRotation, app, theApp.m_StudyInfo.m_sMinValue, average)
               ? TRUE
               : FALSE;
}

void CVexaLumoraDlg::StopAllProjectionThreads()
{
    // Nothing runs here between calls: the projection jobs end before ComputePreviewProjections returns.
}

void CVexaLumoraDlg::RecomputePreviewProjections()
{
    if (!ComputePreviewProjections(TRUE))
        return;
    CutToCentreBand();
    PrepareProjectionPanes();
    Invalidate(FALSE);
}

void CVexaLumoraDlg::CutToCentreBand()
{
    const CStudyInfo& study = theApp.m_StudyInfo;
    const vx::load::CentreBand band =
        vx::load::ComputeCentreBand(study.m_nColumns, study.m_nNumSlices, study.m_dVoxelSize);
    m_nBandFirstSlice = band.first;
    m_nBandLastSlice = band.last;
    if (!band.cut)
        return;
    const short fill = study.m_sMinValue;
    if (theApp.m_aViewMode[VS_AP].nMode == VIEW_MODE_MIP)
        vx::load::FillOutsideBand(m_Projections.m_psRawMatrixAP, m_Projections.m_nWidthAP, m_Projections.m_nHeightAP,
                                  band, fill);
    if (theApp.m_aViewMode[VS_RL].nMode == VIEW_MODE_MIP)
        vx::load::FillOutsideBand(m_Projections.m_psRawMatrixRL, m_Projections.m_nWidthRL, m_Projections.m_nHeightRL,
                                  band, fill);
    theApp.m_bCentreBandApplied = 1;
}

void CVexaLumoraDlg::RemoveOutsideScanField(BOOL recompute)
{
    CWaitCursor wait;
    const CStudyInfo& study = theApp.m_StudyInfo;
    short** slices = theApp.m_ppSlices.load(std::memory_order_acquire);
    const double radius = vx::load::ScanFieldRadius(study.m_nColumns, study.m_dVoxelSize, study.m_csModelName);
    vx::load::BlankOutsideScanField(slices, study.m_nColumns, study.m_nRows, theApp.m_nSlices.load(), radius,
                                    study.m_sMinValue);
    theApp.m_bScanFieldRemoved = 1;
    if (recompute) {
        CWorkerThreadRotateVolume cache;
        cache.m_App.szWorkupFolder = theApp.m_szWorkupFolder;
        cache.DeleteVOIFiles();
        LoadRotationAndViews(FALSE, TRUE);
    }
}

void CVexaLumoraDlg::OnRemoveOutsideScanField()
{
    RemoveOutsideScanField(TRUE);
}

// --- The command-line study ----------------------------------------------------------------------------------------

QString CVexaLumoraDlg::RebaseStudyPathOnImageRoot(const QString& path) const
{
    return vx::store::RebaseStudyPathOnImageRoot(path, theApp.m_szImageRoot);
}

void CVexaLumoraDlg::OpenCommandLineStudy()
{
    if (theApp.m_szCommandLinePath.isEmpty() || !m_pStudyListDlg)
        return;
    const QString path = RebaseStudyPathOnImageRoot(theApp.m_szCommandLinePath);
    m_pStudyListDlg->LoadFromDB();
    if (!m_pStudyListDlg->SelectPatientOrStudy(path)) {
        const QString given = theApp.m_szCommandLinePath;
        QString text;
        switch (vx::store::ClassifyUnlistedStudy(given, path, theApp.m_szImageRoot)) {
        case vx::store::UnlistedStudy::ImageRoot:
            // A start on the image root itself (a new root is empty): its study list, and nothing to open.
            LogInfo(u"Started on the image root %s without a study: its study list is shown", theApp.m_szImageRoot);
            return;
        case vx::store::UnlistedStudy::AwaitScan:
            // The root's scan has not listed it yet: looked for again until it has, unless the list cannot be kept.
            if (TellUnlistableCommandLineStudy())
                return;
            LogInfo(u"The study %s named on the command line is not listed yet: waiting for the image root's scan",
                    path);
            m_nCommandLineStudyWaitedMs = 0;
            theApp.m_bCommandLineStudyAwaited = 1;
            SetTimer(TIMER_COMMAND_LINE_STUDY, TIMER_COMMAND_LINE_STUDY_MS);
            return;
        case vx::store::UnlistedStudy::Missing:
            text = CommandLineStudyRefusal(vx::Format(vx::res::LoadString(IDS_COMMAND_LINE_STUDY_MISSING), given));
            break;
        case vx::store::UnlistedStudy::NotAStudy:
            text = CommandLineStudyRefusal(vx::Format(vx::res::LoadString(IDS_COMMAND_LINE_NOT_A_STUDY), given));
            break;
        case vx::store::UnlistedStudy::OutsideRoot: {
            // Another image root is named as the second argument; a study that lies in none is imported.
            const QString itsRoot = vx::store::ImageRootAbove(given);
            text = itsRoot.isEmpty()
                       ? vx::Format(vx::res::LoadString(IDS_COMMAND_LINE_NO_ROOT), given, theApp.m_szImageRoot)
                       : vx::Format(vx::res::LoadString(IDS_COMMAND_LINE_OUTSIDE_ROOT), given, itsRoot,
                                    theApp.m_szImageRoot);
            break;
        }
        }
        LogWarning(u"%s", text);
        theApp.MessageBoxWithCaptionId(this, text, IDS_WARNING_CAPTION, MB_OK | MB_ICONWARNING);
        return;
    }
    OpenListedCommandLineStudy();
}

QString CVexaLumoraDlg::CommandLineStudyRefusal(const QString& why) const
{
    return why + QStringLiteral("\n\n") + vx::Format(vx::res::LoadString(IDS_COMMAND_LINE_NAME_INSTEAD), theApp.m_szImageRoot);
}

BOOL CVexaLumoraDlg::TellUnlistableCommandLineStudy()
{
    // The status folder that keeps the study list cannot be opened here: the study can never be listed, and the user
    // learns why at once instead of after the wait.
    const QString problem = vx::store::ServerStatusFolderProblem(theApp.m_szImageRoot, false);
    if (problem.isEmpty())
        return FALSE;
    theApp.m_bCommandLineStudyAwaited = 0;
    const QString text =
        vx::Format(vx::res::LoadString(IDS_COMMAND_LINE_NOT_LISTABLE), theApp.m_szCommandLinePath, problem);
    LogWarning(u"%s", text);
    theApp.MessageBoxWithCaptionId(this, text, IDS_WARNING_CAPTION, MB_OK | MB_ICONWARNING);
    return TRUE;
}

void CVexaLumoraDlg::OpenListedCommandLineStudy()
{
    // Opened as a click on its row opens it: a file of raw frames or 2D images in the 2D window, a volume study
    // through the load.
    if (const UINT request = m_pStudyListDlg->SelectedStudyOpenMessage())
        PostMessage(request);
}

void CVexaLumoraDlg::OnCommandLineStudyTimer()
{
    KillTimer(TIMER_COMMAND_LINE_STUDY);
    if (theApp.m_szCommandLinePath.isEmpty() || !m_pStudyListDlg) {
        theApp.m_bCommandLineStudyAwaited = 0;
        return;
    }
    const QString path = RebaseStudyPathOnImageRoot(theApp.m_szCommandLinePath);
    m_pStudyListDlg->LoadFromDB();
    if (m_pStudyListDlg->SelectPatientOrStudy(path)) {
        // Its open is asked for here; the load shows its folder at once.
        theApp.m_bCommandLineStudyAwaited = 0;
        OpenListedCommandLineStudy();
        return;
    }
    if (TellUnlistableCommandLineStudy())
        return;
    m_nCommandLineStudyWaitedMs += static_cast<int>(TIMER_COMMAND_LINE_STUDY_MS);
    if (m_nCommandLineStudyWaitedMs < m_nCommandLineStudyWaitMs) {
        SetTimer(TIMER_COMMAND_LINE_STUDY, TIMER_COMMAND_LINE_STUDY_MS);
        return;
    }
    theApp.m_bCommandLineStudyAwaited = 0;
    // Not listed in time: the scan has not reached it (or passed it over); a rescan is the way to it.
    const QString text = vx::Format(vx::res::LoadString(IDS_COMMAND_LINE_NOT_LISTED), theApp.m_szCommandLinePath,
                                    theApp.m_szImageRoot, m_nCommandLineStudyWaitMs / 1000)
                         + QStringLiteral("\n\n") + vx::res::LoadString(IDS_COMMAND_LINE_RESCAN);
    LogWarning(u"%s", text);
    theApp.MessageBoxWithCaptionId(this, text, IDS_WARNING_CAPTION, MB_OK | MB_ICONWARNING);
}
