// The panoramic step of the main window: the method dialog and its commands, the automatic arch curve's run (start,
// result, interruption) and files, the panoramic worker's run and its end, the recomputes, the display conversion of
// both panoramic images, the arrow-key arch edit, the manual arches and the small arch services of the other screens.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"
#include "core/KORLog.h"
#include "database/store/WorkupFolders.h"
#include "detection/zcf/ZCFPanoBuilder.h"
#include "platform/Format.h"
#include "platform/SharedFolders.h"
#include "platform/Sync.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/UiConstants.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "screens/implant/model/ArchEdit.h"
#include "screens/implant/model/ImplantMeasurements.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/implant/vPanDialog.h"
#include "screens/preview/PanSelectDlg.h"
#include "screens/preview/model/PreviewMouse.h"
#include "screens/preview/model/ZcfStatusFiles.h"
#include "volume/StatusFileHeader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

constexpr char kDefaultsSection[] = "Defaults";
constexpr char kFilterSection[] = "FilterSettings";
// Both limits are fallbacks in millimetres for a profile without the entry; SelectPanoramicMethod
// compares them with the size of the loaded volume.
constexpr int kDefaultZcfMinHeightMm = 80;
constexpr int kDefaultZcfMinDiameterMm = 160;
constexpr UINT kSearchingMandible = 6195;
constexpr UINT kSearchingMaxilla = 6196;
constexpr UINT kCreatingPanoramic = 6197;
constexpr UINT kZcfFailedText = 5601;
constexpr UINT kAppCaption = 5780;
constexpr UINT kOutOfMemoryBoundary = 5815;
constexpr UINT kOutOfMemorySegmentation = 5816;
constexpr UINT kErrorCaption = 5777;
constexpr UINT kCannotWriteFile = 5956;
constexpr UINT kRemoveCanalQuestion = 5732;
constexpr UINT kQuestionCaption = 5859;
constexpr UINT kSwappedContourText = 6271;
constexpr UINT kAskContourlinesTemplate = 5446;
constexpr int kCheckMandible = 5159;
constexpr int kCheckMaxilla = 5160;
constexpr int kSwappedContourEdit = 6272;
// This bounds the first wait after a stop signal, not the whole stop: StopPanoramicWorker and
// OnPanoramicDone go on waiting without limit when it runs out.
constexpr DWORD kWorkerStopMs = 8000;
constexpr DWORD kFilterStopMs = 10000;
constexpr int kEditModeMandible = 5;
constexpr int kEditModeMaxilla = 6;
// ManualArchTemplate divides the study's column count by this width, so it has to stay the width
// for which the two tables below are drawn.
constexpr int kTemplateWidth = 512;
constexpr char kRotationFileName[] = "Rot.bin";

// The manual arches, drawn for 512 columns.
constexpr vx::pano::ArchPoint kMaxillaTemplate[] = {{143, 255}, {170, 175}, {200, 130}, {256, 100},
                                                    {312, 130}, {342, 175}, {369, 255}};
// Nine points against the seven of the upper jaw. Both tables mirror about column 256 (100 + 412 =
// 512) and have their smallest y in the middle, which is where FindArchFrontSample looks for the
// front of a curve.
constexpr vx::pano::ArchPoint kMandibleTemplate[] = {{100, 380}, {123, 255}, {160, 175}, {200, 130}, {256, 100},
                                                     {312, 130}, {352, 175}, {389, 255}, {412, 380}};

// Which jaws get a manual arch.
class CAskContourlinesDialog : public CDialog {
public:
    explicit CAskContourlinesDialog(QWidget* parent) : CDialog(kAskContourlinesTemplate, parent) {}
    // The caller presets both flags to the jaws that already have an arch and reads them after
    // DoModal; the difference between the two tells AskForManualArches what to create and what to
    // clear.
    int m_nMandible = 0;
    int m_nMaxilla = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Check(pDX, kCheckMandible, m_nMandible);
        DDX_Check(pDX, kCheckMaxilla, m_nMaxilla);
    }
};

// The modeless warning that the start and end of a contour line were exchanged.
class CWarnSwitchedPanDialog : public CDialog {
public:
    // The same number serves as the dialog's template here and as the string loaded into its edit
    // field in OnInitDialog.
    explicit CWarnSwitchedPanDialog(QWidget* parent) : CDialog(kSwappedContourText, parent) {}

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        SetDlgItemText(kSwappedContourEdit, vx::res::LoadString(kSwappedContourText));
        return TRUE;
    }
};

// The slot's window/level for its current mode and jaw.
WindowLevelPair SlotWindowLevel(int slot)
{
    const ViewModeRecord& m = theApp.m_aViewMode[slot];
    // Not every mode and jaw has a stored pair. The index is tested before Pair() is asked, and
    // the empty result is replaced by the volume's range in ConvertWithSlot.
    if (!IsWindowLevelPairIndex(m.nMode, m.nJaw))
        return {};
    return theApp.m_aWindowLevel[slot].Pair(m.nMode, m.nJaw);
}

// The bitmaps are allocated and converted with this one value; taking the size from elsewhere for
// one of the two would let the conversion write rows of another length than the buffer has.
int DisplayBytes()
{
    return vx::preview::DisplayPixelBytes(theApp.m_nDisplayBytesPerPixel);
}

// Converts an image into a pane bitmap with the slot's window/level (the study's range for a view without a preset).
void ConvertWithSlot(int slot, const std::int16_t* samples, int width, int height, vx::preview::DisplayBitmap& display,
                     const BYTE* lookupTable)
{
    // UsableWindowLevel gets the volume's minimum and maximum as the substitute range, so a slot
    // without a pair still gives a visible image.
    const WindowLevelPair wl = vx::preview::UsableWindowLevel(SlotWindowLevel(slot), theApp.m_sVolumeMin,
                                                              theApp.m_sVolumeMax);
    vx::preview::ConvertPaneImage(samples, width, height, display, DisplayBytes(), wl, lookupTable);
}

bool ZoomUsable(double zoom)
{
    return vx::preview::PanoramicCopyZoom(zoom);
}

// An arch counts when it has both a slice and a curve. The code that clears one sets the slice to
// -1 and empties the curve together, and OnPanoramicDone repairs a slice left over beside an empty
// curve.
bool ArchExists(const vx::pano::ArchTables& arch)
{
    return arch.slice >= 0 && !arch.curve.empty();
}

// With an empty work-up folder the result would be a path at the root of the file system, so
// callers test the folder, or set it through UseFirstWorkupFolder, before they open, write or
// remove anything there.
QString WorkupPath(const char* name)
{
    return theApp.m_szWorkupFolder + u'/' + QLatin1String(name);
}

// A file of the work-up as a whole, when it is a regular file of a size the program writes for its kind; anything
// else there (a link, a pipe, a device, a file grown beyond that) is named in the log and counts as not opened.
QByteArray ReadWorkupFile(const char* name, bool& opened)
{
    QByteArray data;
    // The flag is separate from the data so that a caller can tell a file that was not opened from
    // one that was opened and is empty. With no work-up folder it stays false.
    opened = false;
    if (theApp.m_szWorkupFolder.isEmpty())
        return data;
    opened = vx::workup::ReadWorkupFileBytes(WorkupPath(name), data);
    return data;
}

} // namespace

// --- The step's control ---------------------------------------------------------------------------------------------

BOOL CVexaLumoraDlg::IsZcfOffered(double heightMm, double widthMm, int minHeightMm, int minDiameterMm)
{
    // Half a millimetre of tolerance absorbs rounding in the study's spacing. With a minimum of
    // 80, a volume 79.5 mm high is offered (80 > 80.0 is false) and one of 79.4 mm is not (80 >
    // 79.9).
    return !(minHeightMm > heightMm + 0.5) && !(minDiameterMm > widthMm + 0.5);
}

// Ends the running panoramic worker and returns once its thread is over. Whoever changes the arch
// tables or the panoramic image calls this first, because the thread works on the same
// m_PanoState. Without a worker it does nothing, so callers need not test.
void CVexaLumoraDlg::StopPanoramicWorker()
{
    if (!m_pPanoWorker)
        return;
    // The worker writes the panoramic tables until its thread ends: after the stop signal its end is waited for.
    if (StopWorkerThread(m_pPanoWorker, kWorkerStopMs) == WAIT_TIMEOUT)
        WaitForSingleObject(m_pPanoWorker->m_hThread, INFINITE);
    // The failure is copied out before the worker is deleted, for OnPanoramicDone to report. A run
    // without a failure leaves an earlier, still unreported one in place.
    if (auto* worker = dynamic_cast<CWorkerThreadGetPano*>(m_pPanoWorker))
        if (worker->m_WriteFailure.messageId)
            m_PanoWriteFailure = worker->m_WriteFailure;
    DeleteWorkerThread(m_pPanoWorker);
}

// Stops both kinds of run, then shows the method dialog modally. The commands for the methods
// reach this window while DoModal is still running, so m_pPanSelectDlg also tells the other
// handlers that the dialog is open.
void CVexaLumoraDlg::SelectPanoramicMethod(BOOL automatic)
{
    StopPanoramicWorker();
    InterruptZcf();
    const CStudyInfo& study = theApp.m_StudyInfo;
    const QString section = QString::fromLatin1(kDefaultsSection);
    const int minHeight = static_cast<int>(
        theApp.GetProfileInt(section, QStringLiteral("ZCFMinHeightMm"), kDefaultZcfMinHeightMm));
    const int minDiameter = static_cast<int>(
        theApp.GetProfileInt(section, QStringLiteral("ZCFMinDiameterMm"), kDefaultZcfMinDiameterMm));
    // Height is slices times thickness and width is columns times voxel size: 400 slices of 0.2 mm
    // give 80 mm and 800 columns of 0.2 mm give 160 mm, which just meets both defaults.
    const BOOL offered = IsZcfOffered(study.m_nNumSlices * study.m_dSliceThickness,
                                      study.m_nColumns * study.m_dVoxelSize, minHeight, minDiameter);
    CPanSelectDlg dlg(this, automatic, offered);
    dlg.m_bZavrinActive = m_bZcfMode;
    dlg.m_bVolumeRotated = m_VolumeRotation.IsRotated() ? 1 : 0;
    dlg.m_bZavrinCancelled = m_bZcfCancelled;
    // The dialog is a local of this function. The pointer is valid for the length of DoModal and
    // has to be null again before the function returns, since StartZcf and OnZcfDone end the
    // dialog through it.
    m_pPanSelectDlg = &dlg;
    dlg.DoModal();
    // The method before this choice is kept because DecidePanoramicDone treats a failed detection
    // differently when the user came from method 1 or 2.
    m_nPrevPanMethod = m_nPanMethod;
    m_nPanMethod = dlg.m_nMethod;
    m_pPanSelectDlg = nullptr;
}

void CVexaLumoraDlg::OnStartPanoramicStep(WPARAM wParam)
{
    (void)wParam;
    // A request that arrives while the dialog is open interrupts the running arch search instead
    // of opening a second dialog over the first.
    if (m_pPanSelectDlg)
        InterruptZcf();
    else
        SelectPanoramicMethod(TRUE);
}


// The state the panoramic worker reads besides the volume.
static void PreparePanoState(CVexaLumoraDlg& dlg)
{
    // Copies the application's values into the state shared with the worker. It has to run before
    // the worker starts or an image is computed, as those read the copy and would otherwise use
    // the values of an earlier run.
    vx::pano::PanoState& s = dlg.m_PanoState;
    s.sliceCount = theApp.m_StudyInfo.m_nNumSlices;
    s.volumeMin = theApp.m_sVolumeMin;
    s.volumeMax = theApp.m_sVolumeMax;
    std::copy(std::begin(theApp.m_aViewMode), std::begin(theApp.m_aViewMode) + vx::pano::kViewSlots,
              s.viewModes.begin());
    s.mandibleShown = dlg.m_bMandible != 0;
    // At least one byte per pixel, so that a display depth not yet set cannot lead to a buffer of
    // size zero.
    s.displayBytesPerPixel = std::max(theApp.m_nDisplayBytesPerPixel, 1);
}

// What the panoramic worker changed of the application's state.
static void TakePanoState(CVexaLumoraDlg& dlg, const vx::pano::PanoRunResult& result)
{
    // The reverse of PreparePanoState, to be called when the run is over. Of the view modes just
    // the panoramic slot comes back, so a mode changed in another pane during the run is not
    // overwritten by the older copy.
    theApp.m_bTallVolume = result.tallVolume ? 1 : 0;
    theApp.m_nTallVolumeTopSlices = result.tallVolume ? result.tallTopSlices : 0;
    theApp.m_aViewMode[vx::pano::kPanoramicSlot] = dlg.m_PanoState.viewModes[vx::pano::kPanoramicSlot];
    dlg.m_bMandible = dlg.m_PanoState.mandibleShown ? 1 : 0;
}

// Runs the detection on the window's own thread: the worker is a local object and Go() returns
// when the work is done. Both other runs are ended first, since the arch tables have room for one
// writer.
void CVexaLumoraDlg::OnPanMethodAutomatic()
{
    CWaitCursor wait;
    m_bZcfCancelled = 0;
    InterruptZcf();
    StopPanoramicWorker();
    m_bZcfMode = 0;
    CWorkerThreadGetPano worker;
    worker.m_bRunInline = 1;
    worker.m_pState = &m_PanoState;
    worker.m_szWorkupFolder = theApp.m_szWorkupFolder;
    worker.m_Inputs = CWorkerThreadGetPano::InputsFromStudy(&m_VolumeRotation);
    // The user asked for a detection, so stored results of an earlier one are not to be taken
    // instead.
    worker.m_Inputs.forceRecompute = true;
    worker.m_hMandibleStatus = theApp.m_pMandibleStatusText.GetHandle();
    worker.m_hMaxillaStatus = theApp.m_pMaxillaStatusText.GetHandle();
    worker.m_hMainWnd = GetSafeHwnd();
    worker.SetArchStatusTexts(vx::res::LoadString(kSearchingMandible), vx::res::LoadString(kSearchingMaxilla));
    m_csPanoProgress = vx::res::LoadString(kCreatingPanoramic);
    Invalidate(FALSE);
    PreparePanoState(*this);
    // The run posts 6252 at its end and tells the window of the new curve on the way.
    worker.Go();
    // This worker is not put in m_pPanoWorker, so OnPanoramicDone cannot collect from it later.
    // Its state, the detection flag and a write failure are therefore taken here, before the local
    // object goes.
    TakePanoState(*this, worker.m_Result);
    m_bArchDetectionFailed = worker.m_Result.detectionFailed ? 1 : 0;
    if (worker.m_WriteFailure.messageId)
        m_PanoWriteFailure = worker.m_WriteFailure;
    m_csPanoProgress.clear();
    Invalidate(FALSE);
    WriteZcfPreviewStatusFile();
}

// Drops the arches and the earlier image, stores the mode as off, and leaves the question for the
// jaws to a posted command, which is handled after this function has returned.
void CVexaLumoraDlg::OnPanMethodManual()
{
    InterruptZcf();
    m_bZcfCancelled = 0;
    ClearPanoramicCurves();
    m_bZcfMode = 0;
    WriteZcfPreviewStatusFile();
    PostMessage(WM_COMMAND, ID_MANUAL_ARCHES, 0);
}

// On success nothing more is done here: the new arch has started the edit timer, and
// OnArchEditTimer makes the image. When no arch results, OnPanoramicDone is called directly to
// settle the step, as no worker will report an end.
void CVexaLumoraDlg::OnManualArches()
{
    m_bPanAvailable = AskForManualArches() ? 1 : 0;
    if (!m_bPanAvailable) {
        m_csPanoProgress.clear();
        m_bPanInProgress = 0;
        Invalidate(FALSE);
        OnPanoramicDone();
    }
}

// One command with two meanings: without a running search it starts one, and during a search it
// cancels it and offers the method dialog again.
void CVexaLumoraDlg::OnPanMethodZcf()
{
    m_bZcfCancelled = 0;
    if (!m_pZcfThread) {
        StopAllProjectionThreads();
        // The preview's state is saved before the search when there is a panoramic image to go
        // with it.
        if (!m_psRawMatrixPan.empty())
            WritePreviewStatusFile();
        StartZcf();
        return;
    }
    // SelectPanoramicMethod hands this flag to the dialog that the command posted below opens, so
    // it has to be set by then.
    m_bZcfCancelled = 1;
    ClearZcf();
    // A finished panoramic from before the cancelled search stays on show and just the progress
    // text goes. Without one, the half-begun state is cleared altogether.
    if (m_bPanResult) {
        m_csPanoProgress.clear();
        m_bPanInProgress = 0;
        Invalidate(FALSE);
    } else {
        ClearPanoramicCurves();
    }
    PostMessage(WM_COMMAND, ID_SELECT_PANORAMIC_METHOD, 0);
}

// The work data of a run: the per-level ray records and the mask.
static void FreeZcfWork(CVexaLumoraDlg& dlg)
{
    // The table holds plain pointers into the records and the job points at the table, so the
    // three are emptied together. The search thread reads and writes all of this and must have
    // ended, or not yet been resumed, when this is called.
    dlg.m_apZcfSliceRecords.clear();
    dlg.m_apZcfSliceTable.clear();
    dlg.m_nZcfSliceRecords = 0;
    dlg.m_ZCFJob.m_ppRayRecords = nullptr;
    if (dlg.m_pZcfBitVolume)
        dlg.m_pZcfBitVolume->Free();
}

static void FreeZcfArchRecords(CZCFJob& job)
{
    delete[] job.m_pArchRecords;
    // Nulled so that a second call, as when ClearZcf follows another clearing, deletes nothing
    // twice.
    job.m_pArchRecords = nullptr;
}

// The step counts as settled without an arch. The image of an earlier arch search is not deleted
// here, so choosing that method later shows it again through the first branch of StartZcf.
void CVexaLumoraDlg::OnPanMethodNone()
{
    m_bZcfCancelled = 0;
    InterruptZcf();
    FreeZcfWork(*this);
    FreeZcfArchRecords(m_ZCFJob);
    m_bZcfZoomValid = 0;
    m_bZcfMode = 0;
    ClearPanoramicCurves();
    m_bPanSettled = 1;
}

// Shows the image of an earlier search if there is one, otherwise prepares a new search. The
// thread is created suspended and released in the last line; each failure in between undoes the
// preparation and leaves the thread unreleased.
void CVexaLumoraDlg::StartZcf()
{
    if (m_psRawMatrixZcf) {
        // The image of an earlier run is shown again.
        if (m_pPanSelectDlg)
            m_pPanSelectDlg->EndDialog(IDOK);
        // The method dialog has just been ended, so the window is painted at once, before the
        // recalculation keeps this thread busy.
        UpdateWindow();
        // Read before the mode is switched on: the status file is rewritten below just when the
        // stored mode would differ.
        const BYTE wasOn = m_bZcfMode;
        m_bZcfMode = 1;
        m_bZcfZoomValid = 0;
        m_nCurrentView = kZcfSlot;
        // If the view's own recalculation fails, the panoramic is computed again. As the mode is
        // already on, that call takes the arch-search branch of RecalculatePanoramic and starts no
        // panoramic worker.
        if (RecalculateCurrentView(FALSE, theApp.m_aViewMode[kZcfSlot].nMode))
            PrepareZcfPanoramicView();
        else
            RecalculatePanoramic(FALSE, TRUE);
        if (!wasOn)
            WriteZcfPreviewStatusFile();
        return;
    }
    const CStudyInfo& study = theApp.m_StudyInfo;
    // Manual reset and initially not signalled: once InterruptZcf sets it, it stays set however
    // often the worker looks at it.
    m_hZcfInterruptEvent = CreateEvent(nullptr, TRUE, FALSE, QString::fromLatin1(kZCFInterruptEventName));
    FreeZcfWork(*this);
    CZCFJob job;
    CWorkerThreadZCF* worker = m_fnMakeZcfWorker ? m_fnMakeZcfWorker() : new CWorkerThreadZCF(WorkerThreadProc);
    // Suspended, because the job it will read is filled in further down. Deleting a null worker is
    // harmless, so one branch covers both failures; the event has to be closed too, since
    // InterruptZcf takes thread and event as a pair.
    if (!worker || !worker->CreateThread(CREATE_SUSPENDED)) {
        delete worker;
        CloseHandle(m_hZcfInterruptEvent);
        m_hZcfInterruptEvent = nullptr;
        return;
    }
    m_pZcfThread = worker;
    // Undoes everything made so far when memory runs out. m_ZCFJob has not been replaced at that
    // point, so an earlier panorama it holds is untouched.
    const auto abandon = [this] {
        FreeZcfWork(*this);
        DeleteWorkerThread(m_pZcfThread);
        CloseHandle(m_hZcfInterruptEvent);
        m_hZcfInterruptEvent = nullptr;
    };

    // The ray records: slices + 1 levels of rays + 1 zeroed records each, sized in 64 bits before anything is made.
    const int slices = study.m_nNumSlices;
    const int rays = job.m_nRayCount;
    // A result of zero or less, or one beyond what a pointer difference can express, is refused
    // before the first allocation. With 400 slices there are 401 levels of rays + 1 records.
    const std::int64_t bytes = vx::preview::ZcfRayRecordBytes(slices, rays);
    bool recordsMade = bytes > 0 && !m_bFailZcfRayRecordsForTest
                       && bytes <= static_cast<std::int64_t>(std::numeric_limits<std::ptrdiff_t>::max());
    if (recordsMade) {
        try {
            m_apZcfSliceRecords.resize(static_cast<std::size_t>(slices) + 1);
            for (auto& level : m_apZcfSliceRecords) {
                // The trailing parentheses zero the records. A failed level comes back as null
                // through nothrow, while the catch below covers the growth of the two vectors;
                // both ways end in the same message.
                level.reset(new (std::nothrow) ZCFRayRecord[static_cast<std::size_t>(rays) + 1]());
                if (!level) {
                    recordsMade = false;
                    break;
                }
                m_apZcfSliceTable.push_back(level.get());
            }
        } catch (const std::bad_alloc&) {
            recordsMade = false;
        }
    }
    if (!recordsMade) {
        // The levels made before the failure are released by abandon(), so nothing of a partial
        // table remains.
        theApp.MessageBoxWithCaptionId(this, vx::res::LoadString(kOutOfMemoryBoundary), 0, MB_OK);
        abandon();
        return;
    }
    m_nZcfSliceRecords = slices + 1;

    if (!m_pZcfBitVolume)
        m_pZcfBitVolume = std::make_unique<CBitVolume>();
    m_pZcfBitVolume->Free();
    // The mask needs one cell per voxel of the volume, so this is a large request that can fail
    // even after the records fitted.
    if (m_bFailZcfBitVolumeForTest || !m_pZcfBitVolume->Allocate(study.m_nColumns, study.m_nRows, slices)) {
        theApp.MessageBoxFromIds(this, kOutOfMemorySegmentation, kErrorCaption, MB_OK | MB_ICONERROR);
        abandon();
        return;
    }
    m_csPanoProgress = vx::res::LoadString(kCreatingPanoramic);
    Invalidate(FALSE);

    if (!m_pZcfPointLists)
        m_pZcfPointLists = std::make_unique<CZCFPointListArray>();
    // The pointer is loaded once on this thread and passed on in the job, so the worker keeps the
    // table that was current at the start.
    job.m_ppSlices = theApp.m_ppSlices.load();
    job.m_nColumns = study.m_nColumns;
    job.m_nRows = study.m_nRows;
    job.m_nSlices = slices;
    job.m_dVoxelSizeX = static_cast<float>(study.m_dVoxelSize);
    job.m_dVoxelSizeY = static_cast<float>(study.m_dColumnSpacing);
    job.m_dSliceThickness = static_cast<float>(study.m_dSliceThickness);
    job.m_sFillValue = theApp.m_sVolumeMin;
    // Taken after the last push_back: growth moves the vector's storage, and an address taken
    // earlier would dangle.
    job.m_ppRayRecords = m_apZcfSliceTable.data();
    job.m_pBitVolume = m_pZcfBitVolume.get();
    job.m_nCenterX = study.m_nColumns / 2;
    // The division is done in whole numbers and the product is cut off: 512 columns give the
    // centre (256, 307), from 256 × 1.2 = 307.2.
    job.m_nCenterY = static_cast<int>((study.m_nColumns / 2) * 1.2);
    if (m_pPanSelectDlg) {
        // The worker keeps a plain pointer to the sink, so the sink belongs to the window and is
        // released in OnZcfDone after the thread has ended. Without an open dialog the job has no
        // progress receiver.
        m_pZcfProgressSink = std::make_unique<CZCFMessageSink>(m_pPanSelectDlg->GetSafeHwnd());
        job.m_pProgressSink = m_pZcfProgressSink.get();
    }
    job.m_pPointLists = m_pZcfPointLists.get();
    job.m_pRotation = &m_VolumeRotation;
    // The job's own buffers of an earlier surface go with the new run.
    FreeZcfArchRecords(m_ZCFJob);
    // On this path m_psRawMatrixZcf is null, so no view shows this buffer. It has to be deleted
    // before the assignment below overwrites the last pointer to it.
    delete[] m_ZCFJob.m_psPanorama;
    m_ZCFJob = job;
    m_pZcfResultSink = std::make_unique<CZCFMessageSink>(GetSafeHwnd());
    // The worker gets a copy of the job. Buffers it allocates are known to its copy alone until
    // OnZcfDone takes the job back or InterruptZcf frees them.
    worker->m_Job = job;
    worker->m_pTarget = m_pZcfResultSink.get();
    // The worker receives the address of the member, not the handle. The handle may therefore be
    // closed and nulled only when the thread has ended.
    worker->m_phInterruptEvent = &m_hZcfInterruptEvent;
    // A named event that already exists is opened in the state it is in. Resetting it before the
    // thread is released keeps an old signal from ending the new run at once.
    ResetEvent(m_hZcfInterruptEvent);
    worker->ResumeThread();
}

// The buffers a worker's copy of the job made that the main window's job does not hold.
static void FreeWorkerJobBuffers(CZCFJob& worker, const CZCFJob& owner)
{
    // The two jobs may share a buffer, as the worker started from a copy. A shared one is left to
    // its owner, otherwise it would be deleted twice; deleting a null pointer does nothing.
    if (worker.m_pArchRecords != owner.m_pArchRecords)
        delete[] worker.m_pArchRecords;
    if (worker.m_psPanorama != owner.m_psPanorama)
        delete[] worker.m_psPanorama;
    worker.m_pArchRecords = nullptr;
    worker.m_psPanorama = nullptr;
}

// Signals the search, waits for its thread without a limit and throws its result away. The order
// matters: the buffers are freed after the wait because the thread may still write to them, and
// the event is closed last because the thread polls it. Without a search it returns at once.
void CVexaLumoraDlg::InterruptZcf()
{
    if (!m_pZcfThread || !m_hZcfInterruptEvent)
        return;
    CWaitCursor wait;
    SetEvent(m_hZcfInterruptEvent);
    WaitForSingleObject(m_pZcfThread->m_hThread, INFINITE);
    FreeWorkerJobBuffers(m_pZcfThread->m_Job, m_ZCFJob);
    DeleteWorkerThread(m_pZcfThread);
    CloseHandle(m_hZcfInterruptEvent);
    m_hZcfInterruptEvent = nullptr;
}

// Ends the search and drops its work data and mode but keeps the finished image in m_psPanorama
// and m_psRawMatrixZcf. ClearPanoramicState goes further and deletes that too.
void CVexaLumoraDlg::ClearZcf()
{
    InterruptZcf();
    FreeZcfWork(*this);
    FreeZcfArchRecords(m_ZCFJob);
    m_bZcfZoomValid = 0;
    m_bZcfMode = 0;
}

// Takes over a finished search. wParam 1 means success; anything else shows a message and falls
// back to the automatic method through a posted command.
void CVexaLumoraDlg::OnZcfDone(WPARAM wParam)
{
    if (m_pPanSelectDlg)
        m_pPanSelectDlg->EndDialog(IDOK);
    UpdateWindow();
    if (m_pZcfThread) {
        // The message can arrive while the thread is still on its way out. After the wait the job
        // is copied back, and with it the ownership of the buffers the worker made.
        WaitForSingleObject(m_pZcfThread->m_hThread, INFINITE);
        m_ZCFJob = m_pZcfThread->m_Job;
        DeleteWorkerThread(m_pZcfThread);
        if (m_hZcfInterruptEvent) {
            CloseHandle(m_hZcfInterruptEvent);
            m_hZcfInterruptEvent = nullptr;
        }
    }
    // The job's pointer is cleared before the sink it names is destroyed, because m_ZCFJob lives
    // on and is used for later recomputes.
    m_ZCFJob.m_pProgressSink = nullptr;
    m_pZcfProgressSink.reset();
    if (wParam != 1) {
        theApp.MessageBoxFromIds(this, kZcfFailedText, kAppCaption, MB_OK | MB_ICONINFORMATION);
        // The cleanup comes before the posted automatic run, which then starts without the mode,
        // records or mask of the failed search.
        ClearZcf();
        m_bPanAvailable = 0;
        m_csPanoProgress.clear();
        m_bPanInProgress = 0;
        Invalidate(FALSE);
        PostMessage(WM_COMMAND, ID_PAN_METHOD_AUTOMATIC, 0);
        return;
    }
    // The table is loaded again, since the pointer in the worker's copy dates from the start of
    // the run.
    m_ZCFJob.m_ppSlices = theApp.m_ppSlices.load();
    // The panorama is built from the point lists, so without at least one list the build is
    // skipped, and the size and image below are whatever the job holds.
    if (m_pZcfPointLists && m_pZcfPointLists->m_nCount >= 1) {
        CZCFPanoBuilder(&m_ZCFJob).BuildPanorama();
        m_psRawMatrixZcf = m_ZCFJob.m_psPanorama;
        m_bZcfMode = 1;
        // A new surface is shown on the jaw it was found in, from the middle of its levels, whatever jaw was current.
        m_bMandible = 1;
        WriteZcfPreviewStatusFile();
    }
    m_nZcfWidth = m_ZCFJob.m_nPanoWidth;
    m_nZcfHeight = m_ZCFJob.m_nPanoHeight;
    m_psRawMatrixZcf = m_ZCFJob.m_psPanorama;
    PrepareZcfPanoramicView();
    // The records and the mask served the search; later recomputes in ComputeZcfPanoramic work
    // from the point lists, so this memory can go as soon as the image is built.
    FreeZcfWork(*this);
    OpenImplantScreenIfRequested();
}

// Decides from its inputs alone and changes no window state; OnPanoramicDone carries the answer
// out. After a failed detection the method becomes 2 and the one just tried becomes the previous
// method, whichever branch follows.
CVexaLumoraDlg::PanoramicDoneDecision CVexaLumoraDlg::DecidePanoramicDone(const PanoramicDoneInputs& in)
{
    PanoramicDoneDecision d;
    d.method = in.method;
    d.prevMethod = in.prevMethod;
    const bool automatic = in.method == 0 || in.method == 1;
    if (!in.detectionFailed)
        return d;   // the run's result stands
    d.prevMethod = in.method;
    d.method = 2;
    if (automatic && !in.twoDOpen) {
        d.clearStatusTexts = true;
        // Someone who came from method 1 or 2 and still has an arch keeps it. The failure flag
        // stays set in this case, unlike in the two others. Method 0 tried after method 2 with a
        // mandible arch ends here; the same after method 0 asks for manual arches.
        if ((in.prevMethod == 1 || in.prevMethod == 2) && (in.mandibleExists || in.maxillaExists)) {
            d.action = PanoramicDoneAction::KeepArchesManual;
            return d;
        }
        d.clearDetectionFailed = true;
        d.action = PanoramicDoneAction::AskManual;
        return d;
    }
    d.clearDetectionFailed = true;
    // The and binds first: a mandible arch is enough by itself, while a maxilla arch counts just
    // with a stored contours file. Maxilla alone without that file leads to the question for
    // manual arches.
    d.action = (in.contoursStored && in.maxillaExists) || in.mandibleExists ? PanoramicDoneAction::StoredArches
                                                                            : PanoramicDoneAction::AskManual;
    return d;
}

// Methods 0 and 1 count as available, 2 unless the manual arches were declined, 4 unless restoring
// failed. Another number, such as 3, gives FALSE.
BOOL CVexaLumoraDlg::SettledAvailable(int method, bool manualDeclined, bool restoreFailed)
{
    return method == 0 || method == 1 || (method == 2 && !manualDeclined) || (method == 4 && !restoreFailed);
}

// The common end of a panoramic run, also called directly by OnManualArches when no arch was made.
// It collects the worker's result, converts the image, reports a failed write, and then carries
// out what DecidePanoramicDone says.
void CVexaLumoraDlg::OnPanoramicDone()
{
    CWaitCursor wait;
    if (m_pPanoWorker) {
        // The worker posts its end as its last act; what it found is taken once its thread has ended.
        if (StopWorkerThread(m_pPanoWorker, kWorkerStopMs) == WAIT_TIMEOUT)
            WaitForSingleObject(m_pPanoWorker->m_hThread, INFINITE);
        // The result is read after the thread's end and before StopPanoramicWorker deletes the
        // object. That of a cancelled run is left out, so its detection flag does not trigger the
        // failure branch.
        if (auto* worker = dynamic_cast<CWorkerThreadGetPano*>(m_pPanoWorker); worker && !worker->m_bCancelled) {
            TakePanoState(*this, worker->m_Result);
            m_bArchDetectionFailed = worker->m_Result.detectionFailed ? 1 : 0;
        }
        StopPanoramicWorker();
    }
    // Follows TakePanoState because the front is searched on the curve of the jaw that m_bMandible
    // names, and the run may have changed that jaw.
    theApp.m_nArchFrontSample = FindArchFrontSample();
    ConvertPanoramicToDisplay();
    if (m_PanoWriteFailure.messageId) {
        theApp.MessageBoxWithCaptionId(this,
                                       vx::Format(vx::res::LoadString(IDS_STUDY_FILE_NOT_WRITABLE),
                                                  QDir::toNativeSeparators(m_PanoWriteFailure.path)),
                                       m_PanoWriteFailure.messageId, MB_OK | MB_ICONWARNING);
        // Cleared once shown, so that the next run's end does not repeat the message.
        m_PanoWriteFailure = {};
    }
    if (!m_bArchDetectionFailed)
        PreparePanoramicView(m_bZcfMode ? kZcfSlot : kPanoramicSlot);
    // An empty curve must not keep a slice number. This runs before the arches are tested below,
    // for the availability and for the decision's inputs.
    for (vx::pano::ArchTables* arch : {&m_PanoState.mandible, &m_PanoState.maxilla})
        if (arch->curve.empty())
            arch->slice = -1;
    m_bPanAvailable = m_nArchSliceMand >= 0 || m_nArchSliceMax >= 0 ? 1 : 0;

    PanoramicDoneInputs in;
    in.method = m_nPanMethod;
    in.prevMethod = m_nPrevPanMethod;
    in.detectionFailed = m_bArchDetectionFailed != 0;
    in.twoDOpen = theApp.m_bTwoDStudyOpen != 0;
    in.mandibleExists = ArchExists(m_PanoState.mandible);
    in.maxillaExists = ArchExists(m_PanoState.maxilla);
    // The contours file matters to the decision after a failed detection alone, so it is not read
    // after a good run.
    if (in.detectionFailed) {
        vx::pano::PanoStatusFiles files(m_PanoState);
        files.m_szWorkupFolder = theApp.m_szWorkupFolder;
        in.contoursStored = files.CheckContoursFile();
    }
    const PanoramicDoneDecision d = DecidePanoramicDone(in);
    m_nPanMethod = d.method;
    m_nPrevPanMethod = d.prevMethod;
    if (d.clearDetectionFailed)
        m_bArchDetectionFailed = 0;
    if (d.clearStatusTexts) {
        theApp.m_pMandibleStatusText.SetWindowText(QString());
        theApp.m_pMaxillaStatusText.SetWindowText(QString());
    }
    switch (d.action) {
    case PanoramicDoneAction::Settle: m_bPanAvailable = 0; break;
    case PanoramicDoneAction::KeepArchesManual:
        m_bPanAvailable = 1;
        SaveRotationAndRedraw(TRUE);
        break;
    case PanoramicDoneAction::AskManual:
        ClearPanoramicCurves();
        m_bPanAvailable = AskForManualArches() ? 1 : 0;
        break;
    case PanoramicDoneAction::StoredArches:
        m_bPanAvailable = 1;
        // With both arches present the mandible comes second and so decides: each call replaces
        // the waiting edit and restarts the same timer, so one image is made, for the edit mode
        // set last. The zero movement just rebuilds the curve from the stored points.
        if (in.maxillaExists) {
            m_nArchEditMode = kEditModeMaxilla;
            m_nSelectedPointMax = 1;
            OnArchCurveEdited(0, 0, 0, 0, 0);
        }
        if (in.mandibleExists) {
            m_nArchEditMode = kEditModeMandible;
            m_nSelectedPointMand = 1;
            OnArchCurveEdited(0, 0, 0, 0, 0);
        }
        break;
    }
    // No arch came out of the steps above: the step is settled and the availability is decided by
    // the method alone. Manual arches that were declined leave it at 0.
    if (!m_bPanAvailable) {
        m_bPanSettled = 1;
        m_nMouseMode = 0;
        m_bPanAvailable = SettledAvailable(m_nPanMethod, m_bManualArchesDeclined != 0, m_bPanRestoreFailed != 0);
    }
    // Remembered for OnPanMethodZcf, which decides by it whether a cancelled search leaves an
    // image worth keeping.
    m_bPanResult = m_bPanAvailable;
    OpenImplantScreenIfRequested();
}

// Makes the panoramic image anew. In the arch-search mode this happens at once on this thread;
// otherwise a worker is started and OnPanoramicDone finishes the job. useCache lets the jaw come
// from the file, redetect forces a new detection.
void CVexaLumoraDlg::RecalculatePanoramic(BYTE useCache, BYTE redetect)
{
    if (m_bZcfMode) {
        if (!m_pDisplayMatrixZcf.Empty() && theApp.m_ppSlices.load()) {
            CWaitCursor wait;
            ComputeZcfPanoramic(m_ZCFJob.m_nPanoMode);
            PrepareZcfPanoramicView();
        } else {
            // Without a display bitmap or a volume nothing can be computed; the image already
            // shown is put back into the job and prepared for display again.
            m_ZCFJob.m_psPanorama = m_psRawMatrixZcf;
            PrepareZcfPanoramicView();
        }
        return;
    }
    // The worker has to end before its image is cleared and its successor is set up on the same
    // m_PanoState.
    StopPanoramicWorker();
    m_psRawMatrixPan.clear();
    m_psRawMatrixPanZoom.clear();
    m_bPanZoomValid = 0;
    m_nPanWidth = m_nPanHeight = 0;
    auto* worker = new CWorkerThreadGetPano(WorkerThreadProc);
    if (!worker->CreateThread(CREATE_SUSPENDED)) {
        delete worker;
        return;
    }
    worker->m_pState = &m_PanoState;
    worker->m_szWorkupFolder = theApp.m_szWorkupFolder;
    worker->m_Inputs = CWorkerThreadGetPano::InputsFromStudy(&m_VolumeRotation);
    worker->m_Inputs.forceRecompute = redetect != 0;
    worker->m_bJawFromFile = useCache;
    worker->m_bKeepJaw = useCache ? 0 : 1;
    worker->m_bTwoDStudyOpen = theApp.m_bTwoDStudyOpen;
    worker->m_hMainWnd = GetSafeHwnd();
    worker->m_hMandibleStatus = theApp.m_pMandibleStatusText.GetHandle();
    worker->m_hMaxillaStatus = theApp.m_pMaxillaStatusText.GetHandle();
    // The last preparation before the thread is released, so the worker reads the modes and the
    // jaw as they are now. The worker is stored in m_pPanoWorker first so that OnPanoramicDone
    // finds it.
    PreparePanoState(*this);
    m_bPanInProgress = 1;
    m_pPanoWorker = worker;
    worker->ResumeThread();
}

int CVexaLumoraDlg::ComputeZcfPanoramic(int mode)
{
    // The point lists are the surface the image is computed from; without them 0 is returned and
    // the present image stays.
    if (!m_pZcfPointLists || m_pZcfPointLists->m_nCount < 1)
        return 0;
    // Another value than 0 or 1 keeps the job's present mode.
    if (mode == 0 || mode == 1)
        m_ZCFJob.m_nPanoMode = mode;
    // These pointers are set afresh because the job may have been read from a file or filled
    // before the volume was loaded again.
    m_ZCFJob.m_ppSlices = theApp.m_ppSlices.load();
    m_ZCFJob.m_pPointLists = m_pZcfPointLists.get();
    m_ZCFJob.m_pRotation = &m_VolumeRotation;
    const BOOL built = CZCFPanoBuilder(&m_ZCFJob).BuildPanorama();
    // m_psRawMatrixZcf is a second pointer to the job's buffer, not a copy. It is read back after
    // the build whatever that returned, so that it cannot point at a buffer the job no longer has.
    m_psRawMatrixZcf = m_ZCFJob.m_psPanorama;
    m_nZcfWidth = m_ZCFJob.m_nPanoWidth;
    m_nZcfHeight = m_ZCFJob.m_nPanoHeight;
    return built;
}

// Shows the panoramic in a mode without starting a worker: a stored image is used if there is one,
// otherwise it is computed here. Mode 2 means the mode already set.
BOOL CVexaLumoraDlg::RecalculatePanoramicImage(BOOL extra, int mode)
{
    if (mode != 2)
        theApp.m_aViewMode[kPanoramicSlot].nMode = mode;
    PreparePanoState(*this);
    const int shownMode = m_PanoState.viewModes[kPanoramicSlot].nMode;
    vx::pano::PanoStatusFiles files(m_PanoState);
    files.m_szWorkupFolder = theApp.m_szWorkupFolder;
    files.m_nSlices = theApp.m_StudyInfo.m_nNumSlices;
    files.m_sVolumeMin = theApp.m_sVolumeMin;
    files.m_sVolumeMax = theApp.m_sVolumeMax;
    if (!files.FindCachedPanoImage(shownMode)) {
        vx::pano::PanoImageInputs in = CWorkerThreadGetPano::InputsFromStudy(&m_VolumeRotation).image;
        in.displayMode = shownMode;
        // After computing, the search is repeated because loading below takes the path that
        // FindCachedPanoImage leaves in the helper. An image that was computed but cannot be found
        // counts as a failure.
        if (vx::pano::ComputePanoImage(m_PanoState, m_PanoState.mandibleShown, in, &files)
                != vx::pano::PanoImageStatus::Ok
            || !files.FindCachedPanoImage(shownMode))
            return FALSE;
    }
    if (!files.LoadPanoStatusFiles(files.m_szCachedImagePath, extra != 0))
        return FALSE;
    ConvertPanoramicToDisplay();
    return TRUE;
}

// --- Zoomed copies and display ---------------------------------------------------------------------------------------

void CVexaLumoraDlg::StopPanoramicFilter()
{
    if (m_pPanoFilterThread) {
        if (StopWorkerThread(m_pPanoFilterThread, kFilterStopMs) == WAIT_TIMEOUT)
            WaitForSingleObject(m_pPanoFilterThread->m_hThread, INFINITE);
        DeleteWorkerThread(m_pPanoFilterThread);
    }
}

// Makes the zoomed copy of the panoramic for the pane. Calls for another slot return at once,
// which OnPanoramicDone relies on when the arch-search mode is on.
void CVexaLumoraDlg::PreparePanoramicView(int slot)
{
    if (slot != kPanoramicSlot)
        return;
    // The filter thread is ended before the zoomed buffers go.
    StopPanoramicFilter();
    m_psRawMatrixPanZoom.clear();
    m_pDisplayMatrixPanZoom.Free();
    m_bPanZoomValid = 0;
    if (m_psRawMatrixPan.empty())
        return;
    if (!(m_dPanZoom > 0.0)) {
        // The pane has not been fitted to this image yet (a new study, a new image): its next paint fits it and
        // makes the zoomed copy, as for the program's first study. Left as it is, an earlier study's zoomed size would
        // keep that paint from it, and the Preview would wait for the copy for good and take no mouse work.
        m_nPanZoomWidth = m_nPanZoomHeight = -1;
        return;
    }
    if (!ZoomUsable(m_dPanZoom))
        return;
    // A size already fixed by the pane is kept; it is worked out here just when none is set.
    if (m_nPanZoomWidth <= 0 || m_nPanZoomHeight <= 0) {
        const QSize drawn = vx::preview::DrawnSize(m_nPanWidth, m_nPanHeight, m_dPanZoom, 4, PaneStretch(VS_PANO));
        m_nPanZoomWidth = drawn.width();
        m_nPanZoomHeight = drawn.height();
    }
    if (FilterIntoZoomedCopy(kPanoramicSlot, m_nPanZoomWidth, m_nPanZoomHeight))
        m_bPanZoomValid = 1;
}

BOOL CVexaLumoraDlg::PrepareZcfPanoramicView()
{
    // An image without a size gives up its bitmap. In the other case a failed allocation also
    // clears the job's pointer, so that it does not name the previous bits.
    if (m_nZcfWidth <= 0 || m_nZcfHeight <= 0)
        m_pDisplayMatrixZcf.Free();
    else if (!m_pDisplayMatrixZcf.Allocate(m_nZcfWidth, m_nZcfHeight, DisplayBytes())) {
        m_ZCFJob.m_pDisplayMatrix = nullptr;
        return FALSE;
    }
    // Renewed after each allocation, as the bitmap's storage may have moved.
    m_ZCFJob.m_pDisplayMatrix = m_pDisplayMatrixZcf.Empty() ? nullptr : m_pDisplayMatrixZcf.bits.data();
    // Has to be off before the conversion: ConvertZcfToDisplay would otherwise take the old zoomed
    // copy, which is released just below, instead of the full image.
    m_bZcfZoomValid = 0;
    ConvertZcfToDisplay();
    m_psRawMatrixZcfZoom.clear();
    m_pDisplayMatrixZcfZoom.Free();
    // Until the paint has fitted the pane the zoom is -1: no zoomed copy then; that paint fits it and makes the copy.
    if (!m_psRawMatrixZcf)
        return TRUE;
    if (!(m_dZcfZoom > 0.0)) {
        m_nZcfZoomWidth = m_nZcfZoomHeight = -1;
        return TRUE;
    }
    if (!ZoomUsable(m_dZcfZoom))
        return TRUE;
    const QSize drawn = vx::preview::DrawnSize(m_nZcfWidth, m_nZcfHeight, m_dZcfZoom, 16, PaneStretch(VS_PREZCF));
    FilterIntoZoomedCopy(kZcfSlot, drawn.width(), drawn.height());
    return TRUE;
}

void CVexaLumoraDlg::ConvertPanoramicToDisplay()
{
    m_bPanInProgress = 0;
    // A new image of the worker comes with a display buffer of its size: the pane's bitmap is made for it instead.
    if (!m_PanoState.displayPan.empty()) {
        // Swapping with an empty vector gives the memory back, which clear() would not. The
        // buffer's mere presence is the sign that the image may have a new size.
        std::vector<std::uint8_t>().swap(m_PanoState.displayPan);
        m_pDisplayMatrixPan.Allocate(m_nPanWidth, m_nPanHeight, DisplayBytes());
    }
    if (m_psRawMatrixPan.empty() || m_pDisplayMatrixPan.Empty())
        return;
    // The size members and the samples are kept separately. An image of 1200 × 600 needs 720000
    // samples; with fewer, the conversion would read past the end. A negative size counts as zero
    // here.
    if (std::size_t(std::max(m_nPanWidth, 0)) * std::max(m_nPanHeight, 0) > m_psRawMatrixPan.size())
        return;
    ConvertWithSlot(kPanoramicSlot, m_psRawMatrixPan.data(), m_nPanWidth, m_nPanHeight, m_pDisplayMatrixPan,
                    m_pLookupTable);
    Invalidate(FALSE);
}

void CVexaLumoraDlg::ConvertZcfToDisplay()
{
    // Source, target and size are chosen together from the zoomed or the full image; mixing them
    // would convert with the wrong row length.
    const bool zoomed = m_bZcfZoomValid && !m_psRawMatrixZcfZoom.empty();
    const std::int16_t* source = zoomed ? m_psRawMatrixZcfZoom.data() : m_psRawMatrixZcf;
    vx::preview::DisplayBitmap& target = zoomed ? m_pDisplayMatrixZcfZoom : m_pDisplayMatrixZcf;
    if (!source || target.Empty())
        return;
    const int width = zoomed ? m_nZcfZoomWidth : m_nZcfWidth;
    const int height = zoomed ? m_nZcfZoomHeight : m_nZcfHeight;
    // Possible for the zoomed copy alone: the full image is a plain pointer without a length, so
    // m_nZcfWidth and m_nZcfHeight have to be changed together with it.
    if (zoomed && m_psRawMatrixZcfZoom.size() < std::size_t(std::max(width, 0)) * std::max(height, 0))
        return;
    ConvertWithSlot(kZcfSlot, source, width, height, target, m_pLookupTable);
    // A successful conversion also switches the arch-search mode on, so a caller who wants it off
    // has to clear it afterwards.
    m_bZcfMode = 1;
    m_bPanInProgress = 0;
    Invalidate(FALSE);
}

// Releases the bitmaps but not the samples. Until a new bitmap is made, ConvertPanoramicToDisplay
// returns without drawing.
void CVexaLumoraDlg::FreePanoramicDisplay()
{
    m_pDisplayMatrixPan.Free();
    m_pDisplayMatrixPanZoom.Free();
    std::vector<std::uint8_t>().swap(m_PanoState.displayPan);
}

void CVexaLumoraDlg::ClearPanoramicCurves()
{
    // First, because the worker writes the arch tables that are emptied below.
    StopPanoramicWorker();
    m_bZcfMode = 0;
    m_bPanResult = 0;
    FreePanoramicDisplay();
    for (vx::pano::ArchTables* arch : {&m_PanoState.mandible, &m_PanoState.maxilla}) {
        arch->curve.clear();
        arch->points.clear();
        // Together with the empty curve this makes ArchExists false. The normals, the raw images
        // and the arch search's image are left for ClearPanoramicState.
        arch->slice = -1;
    }
    m_bPanAvailable = 0;
    m_csPanoProgress.clear();
    m_bPanInProgress = 0;
    Invalidate(FALSE);
}

void CVexaLumoraDlg::ResetVolumeRotation(BOOL recompute)
{
    m_VolumeRotation.Reset();
    std::fill(std::begin(theApp.m_adRotationAngles), std::end(theApp.m_adRotationAngles), 0.0);
    if (recompute)
        RecomputePreviewProjections();
    // With the method dialog open no run is started here, since the choice made there starts one;
    // just the outdated bitmaps go. Otherwise the arch is detected again, as the old one belongs
    // to the rotated volume.
    if (m_pPanSelectDlg) {
        FreePanoramicDisplay();
    } else {
        RecalculatePanoramic(FALSE, TRUE);
    }
}

void CVexaLumoraDlg::OnResetVolumeRotation()
{
    ResetVolumeRotation(TRUE);
    if (!theApp.m_szWorkupFolder.isEmpty())
        vx::RemoveFile(WorkupPath(kRotationFileName));
}

void CVexaLumoraDlg::OnArchCurveUpdated()
{
    // Called for its side effect, the update of theApp.m_nArchFrontX; the index it returns is not
    // stored here.
    FindArchFrontSample();
}

// Returns the step to its state without a study. The timer and the threads are stopped first,
// because everything after that frees memory they use.
void CVexaLumoraDlg::ClearPanoramicState()
{
    KillTimer(TIMER_ARCH_EDIT);
    m_pArchEditWorker.reset();
    StopPanoramicWorker();
    ClearZcf();
    // ClearZcf has ended the search but keeps its image. The buffer is deleted through the job and
    // both pointers to it are nulled.
    delete[] m_ZCFJob.m_psPanorama;
    m_ZCFJob.m_psPanorama = nullptr;
    m_psRawMatrixZcf = nullptr;
    m_nZcfWidth = m_nZcfHeight = 0;
    if (m_pZcfPointLists)
        m_pZcfPointLists->Free();
    m_pDisplayMatrixZcf.Free();
    m_psRawMatrixZcfZoom.clear();
    m_pDisplayMatrixZcfZoom.Free();
    // A zoom that is not positive tells PrepareZcfPanoramicView to leave the fitting to the next
    // paint.
    m_dZcfZoom = -1.0;
    ClearPanoramicCurves();
    m_psRawMatrixPan.clear();
    m_psRawMatrixPanZoom.clear();
    m_nPanWidth = m_nPanHeight = 0;
    m_bPanZoomValid = 0;
    for (vx::pano::ArchTables* arch : {&m_PanoState.mandible, &m_PanoState.maxilla})
        arch->normals.clear();
    m_bPanSettled = 0;
    m_bPanResult = 0;
    m_bArchDetectionFailed = 0;
}

BOOL CVexaLumoraDlg::OnPanoramicMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_START_PANORAMIC_STEP: OnStartPanoramicStep(wParam); return TRUE;
    case WM_ZCF_DONE: OnZcfDone(wParam); return TRUE;
    default: return FALSE;
    }
}

BOOL CVexaLumoraDlg::OnPanoramicCommand(UINT id)
{
    switch (id) {
    // FALSE marks the choice as the user's own; the step's automatic start passes TRUE.
    case ID_SELECT_PANORAMIC_METHOD: SelectPanoramicMethod(FALSE); return TRUE;
    case ID_PAN_METHOD_AUTOMATIC: OnPanMethodAutomatic(); return TRUE;
    case ID_PAN_METHOD_MANUAL: OnPanMethodManual(); return TRUE;
    case ID_PAN_METHOD_ZCF: OnPanMethodZcf(); return TRUE;
    case ID_PAN_METHOD_RECOMPUTE: RecalculatePanoramic(FALSE, FALSE); return TRUE;
    case ID_PAN_METHOD_NONE: OnPanMethodNone(); return TRUE;
    case ID_MANUAL_ARCHES: OnManualArches(); return TRUE;
    case ID_PANORAMIC_DONE: OnPanoramicDone(); return TRUE;
    case ID_ARCH_CURVE_UPDATED: OnArchCurveUpdated(); return TRUE;
    case ID_RESET_VOLUME_ROTATION: OnResetVolumeRotation(); return TRUE;
    case ID_PANORAMIC_REQUEST: PostMessage(WM_START_PANORAMIC_STEP, 1, 0); return TRUE;
    case ID_ZCF_OFF:
        // Has to be off before the call, or RecalculatePanoramic would take its arch-search
        // branch. A new detection is forced just when no panoramic bitmap exists yet.
        m_bZcfMode = 0;
        RecalculatePanoramic(FALSE, m_pDisplayMatrixPan.Empty() ? 1 : 0);
        return TRUE;
    default: return FALSE;
    }
}

// --- Arch editing and services ---------------------------------------------------------------------------------------

void CVexaLumoraDlg::OnArchCurveEdited(int left, int right, int up, int down, short steps)
{
    (void)steps;
    // The arches are the running worker's until it has ended.
    StopPanoramicWorker();
    // A waiting object of an earlier edit gives way to a new one.
    m_pArchEditWorker = std::make_unique<CWorkerThreadGetPano>();
    vx::pano::ArchTables* arch = m_nArchEditMode == kEditModeMandible  ? &m_PanoState.mandible
                                 : m_nArchEditMode == kEditModeMaxilla ? &m_PanoState.maxilla
                                                                       : nullptr;
    if (!arch)
        return;
    const int selected = m_nArchEditMode == kEditModeMandible ? m_nSelectedPointMand : m_nSelectedPointMax;
    // Record 0 of the table holds the number of points, so real points begin at 1. Both the stored
    // count and the vector's size are tested, since either could be the smaller one.
    if (selected >= 1 && selected <= arch->PointCount() && static_cast<std::size_t>(selected) < arch->points.size()) {
        // The four arguments are distances per direction: right 3 adds 3 to x, and up 2 takes 2
        // from y, as y grows downwards.
        arch->points[std::size_t(selected)].x += right - left;
        arch->points[std::size_t(selected)].y += down - up;
    }
    vx::pano::InterpolateArchCurve(arch->points, arch->curve);
    OnArchCurveUpdated();
    UpdateViewImage(26, FALSE);
    // Setting a timer that already runs starts it over. A series of key presses therefore redraws
    // the curve each time but computes the image once, after the last press.
    SetTimer(TIMER_ARCH_EDIT, TIMER_ARCH_EDIT_MS);
}

void CVexaLumoraDlg::OnArchEditTimer()
{
    // Stopped at once, so the timer fires one time per series of edits.
    KillTimer(TIMER_ARCH_EDIT);
    // The object serves as the mark that an edit is waiting; its thread is not used, and the image
    // is computed right here. It goes once an image has been made and stays after a failure.
    if (m_pArchEditWorker) {
        vx::pano::PanoImageInputs in = CWorkerThreadGetPano::InputsFromStudy(&m_VolumeRotation).image;
        // Before the mode is read in the next step, because this is what copies it into
        // m_PanoState.
        PreparePanoState(*this);
        in.displayMode = m_PanoState.viewModes[kPanoramicSlot].nMode;
        vx::pano::PanoStatusFiles files(m_PanoState);
        files.m_szWorkupFolder = theApp.m_szWorkupFolder;
        files.m_nSlices = in.sliceCount;
        files.m_sVolumeMin = theApp.m_sVolumeMin;
        files.m_sVolumeMax = theApp.m_sVolumeMax;
        ++m_nArchEditComputations;
        const bool mandible = m_nArchEditMode != kEditModeMaxilla;
        if (vx::pano::ComputePanoImage(m_PanoState, mandible, in, &files) == vx::pano::PanoImageStatus::Ok) {
            m_pArchEditWorker.reset();
            ShowRecomputedPanoramic();
        }
    }
    m_anArrowKeyDown.fill(0);
}

void CVexaLumoraDlg::ShowRecomputedPanoramic()
{
    // The new image may differ in size, so the old zoom is void. PreparePanoramicView below then
    // resets the zoomed size, and the next paint fits the pane and makes the copy.
    m_dPanZoom = -1.0;
    m_bPanZoomValid = 0;
    m_bPanInProgress = 0;
    ConvertPanoramicToDisplay();
    UpdateViewImage(kPanoramicSlot, TRUE);
    PreparePanoramicView(kPanoramicSlot);
}

// Gives a full-length table in the layout of the arch points: the count in record 0, the points
// from record 1, zeros behind them. For the mandible record 0 holds 9.
std::vector<vx::pano::ArchPoint> CVexaLumoraDlg::ManualArchTemplate(BOOL mandible, int columns)
{
    std::vector<vx::pano::ArchPoint> table(vx::pano::kTableRecords);
    const auto* begin = mandible ? std::begin(kMandibleTemplate) : std::begin(kMaxillaTemplate);
    const auto* end = mandible ? std::end(kMandibleTemplate) : std::end(kMaxillaTemplate);
    const double scale = static_cast<double>(columns) / kTemplateWidth;
    table[0].x = static_cast<std::int32_t>(end - begin);
    int k = 1;
    // Both coordinates use the same scale and are cut off: with 768 columns the scale is 1.5 and
    // (143, 255) becomes (214, 382).
    for (const auto* p = begin; p != end; ++p, ++k)
        table[std::size_t(k)] = {static_cast<std::int32_t>(p->x * scale), static_cast<std::int32_t>(p->y * scale)};
    return table;
}

// Asks which jaws get a manual arch and brings the tables in line: newly ticked jaws get a
// template, unticked ones lose their arch, and a ticked jaw that had one keeps it unchanged. TRUE
// means that an arch remains or was made.
BOOL CVexaLumoraDlg::AskForManualArches()
{
    StopPanoramicWorker();
    const bool mandibleExisted = ArchExists(m_PanoState.mandible);
    const bool maxillaExisted = ArchExists(m_PanoState.maxilla);
    CAskContourlinesDialog dlg(this);
    dlg.m_nMandible = mandibleExisted ? 1 : 0;
    dlg.m_nMaxilla = maxillaExisted ? 1 : 0;
    if (dlg.DoModal() != IDOK) {
        // Cancelling keeps what is there, so it counts as declined just when neither jaw had an
        // arch.
        m_bManualArchesDeclined = mandibleExisted || maxillaExisted ? 0 : 1;
        return m_bManualArchesDeclined ? FALSE : TRUE;
    }
    m_bZcfMode = 0;
    const int slices = theApp.m_StudyInfo.m_nNumSlices;
    const int columns = theApp.m_StudyInfo.m_nColumns;
    vx::pano::PanoStatusFiles files(m_PanoState);
    files.m_szWorkupFolder = theApp.m_szWorkupFolder;
    files.m_nSlices = slices;
    files.m_sVolumeMin = theApp.m_sVolumeMin;
    files.m_sVolumeMax = theApp.m_sVolumeMax;
    // Removes one jaw's arch, stores that, and shows the other jaw's image if it has an arch. The
    // current view is switched to the panoramic for that recalculation and then put back, as
    // RecalculateCurrentView works on whichever view is current.
    const auto clearJaw = [&](vx::pano::ArchTables& arch, bool otherExists, int otherJaw) {
        arch.slice = -1;
        arch.curve.clear();
        arch.points.clear();
        files.WriteContoursFile();
        if (otherExists) {
            const int saved = m_nCurrentView;
            m_nCurrentView = kPanoramicSlot;
            theApp.m_aViewMode[kPanoramicSlot].nJaw = otherJaw;
            RecalculateCurrentView(FALSE, 2);
            m_nCurrentView = saved;
        }
        Invalidate(FALSE);
    };
    const auto newJaw = [&](vx::pano::ArchTables& arch, bool mandible) {
        // A starting level by thirds: of 300 slices the mandible gets 200 and the maxilla 100.
        arch.slice = mandible ? 2 * slices / 3 : slices / 3;
        m_bMandible = mandible ? 1 : 0;
        m_PanoState.mandibleShown = mandible;
        theApp.m_aViewMode[kPanoramicSlot].nJaw = mandible ? 0 : 1;
        arch.points = ManualArchTemplate(mandible, columns);
        files.WriteContoursFile();
        m_nArchEditMode = mandible ? kEditModeMandible : kEditModeMaxilla;
        (mandible ? m_nSelectedPointMand : m_nSelectedPointMax) = 1;
        // Sets just points so far; this call with no movement interpolates the curve from them and
        // starts the timer for the image. The edit mode and the selected point have to be set
        // before it.
        OnArchCurveEdited(0, 0, 0, 0, 0);
    };
    // The maxilla is handled first. When both arches are new, the mandible's call comes last and
    // sets the shown jaw and the waiting edit.
    if (dlg.m_nMaxilla && !maxillaExisted) {
        newJaw(m_PanoState.maxilla, false);
    } else if (!dlg.m_nMaxilla && maxillaExisted) {
        // The remaining jaw becomes the shown one before the arch is cleared, so the recalculation
        // in clearJaw does not work for the jaw that is going.
        m_bMandible = 1;
        m_PanoState.mandibleShown = true;
        clearJaw(m_PanoState.maxilla, ArchExists(m_PanoState.mandible), 0);
    }
    if (dlg.m_nMandible && !mandibleExisted) {
        newJaw(m_PanoState.mandible, true);
    } else if (!dlg.m_nMandible && mandibleExisted) {
        m_bMandible = 0;
        m_PanoState.mandibleShown = false;
        clearJaw(m_PanoState.mandible, ArchExists(m_PanoState.maxilla), 1);
    }
    if (dlg.m_nMandible || dlg.m_nMaxilla) {
        m_bManualArchesDeclined = 0;
        return TRUE;
    }
    FreePanoramicDisplay();
    m_csPanoProgress.clear();
    m_bPanInProgress = 0;
    Invalidate(FALSE);
    // SettledAvailable reads this flag: with method 2 it makes the step end without a panoramic.
    m_bManualArchesDeclined = 1;
    return FALSE;
}

int CVexaLumoraDlg::FindNearestArchNormal(int x, int y, BOOL mandible) const
{
    const std::vector<vx::pano::ArchNormal>& normals =
        mandible ? m_PanoState.mandible.normals : m_PanoState.maxilla.normals;
    // An image less than two columns wide has no span over which to spread the normals, so -1 is
    // returned as for an arch without normals.
    if (normals.empty() || m_nPanWidth < 2)
        return -1;
    return vx::implant::FindNearestNormal(normals, m_nPanWidth, x, y);
}

// Returns the index of the sample with the smallest y on the shown jaw's curve and stores that
// sample's x in the application. Callers get an index, not a column, except for the fallback
// below.
int CVexaLumoraDlg::FindArchFrontSample()
{
    const std::vector<vx::pano::ArchSample>& curve =
        m_bMandible ? m_PanoState.mandible.curve : m_PanoState.maxilla.curve;
    // Record 0 holds the number of samples. It is capped by what the vector has: a stored 500 in a
    // vector of 301 gives 300.
    const int n = curve.empty() ? 0 : std::min(static_cast<int>(curve[0].x), static_cast<int>(curve.size()) - 1);
    // Too few samples for a front: half the column count is returned and m_nArchFrontX keeps its
    // earlier value.
    if (n < 3)
        return theApp.m_StudyInfo.m_nColumns / 2;
    int best = 1;
    // Compared as whole numbers with a strict less-than, so of equal values the first wins: 100.9
    // followed by 100.2 keeps the earlier sample.
    for (int k = 2; k <= n; ++k)
        if (static_cast<int>(curve[std::size_t(k)].y) < static_cast<int>(curve[std::size_t(best)].y))
            best = k;
    theApp.m_nArchFrontX = static_cast<int>(curve[std::size_t(best)].x);
    return best;
}

void CVexaLumoraDlg::UpdateArchFrontSample()
{
    theApp.m_nArchFrontSample = FindArchFrontSample();
}

BOOL CVexaLumoraDlg::IsArchCurveReversed(const std::vector<vx::pano::ArchPoint>& points)
{
    return vx::implant::IsArchCurveReversed(points) ? TRUE : FALSE;
}

// Keeps at most one warning window. Showing it twice changes nothing, and hiding it when none
// exists is allowed.
void CVexaLumoraDlg::ShowSwappedContourWarning(BOOL show)
{
    if (!show) {
        if (m_pWarnSwappedContourDlg)
            m_pWarnSwappedContourDlg->DestroyWindow();
        m_pWarnSwappedContourDlg.reset();
        return;
    }
    if (m_pWarnSwappedContourDlg)
        return;
    // Held in a local pointer until it has been created. After a failure it is deleted, the member
    // stays null, and the next call tries again.
    auto dlg = std::make_unique<CWarnSwitchedPanDialog>(this);
    if (!dlg->Create(kSwappedContourText, this))
        return;
    dlg->CenterWindow();
    dlg->ShowWindow(SW_SHOW);
    m_pWarnSwappedContourDlg = std::move(dlg);
}

int CVexaLumoraDlg::SelectImplantCrossSection(int position)
{
    // The open Implant screen's centre section moves there; its marker's previous position comes back.
    return g_pCurrentPanDialog ? g_pCurrentPanDialog->SelectCrossSectionAt(position) : 0;
}

void CVexaLumoraDlg::RotatePointAboutCentre(double point[3]) const
{
    m_VolumeRotation.RotatePoint(&point[0], &point[1], &point[2]);
}

// With a question, No leaves everything as it is and returns FALSE. Without one the overlay flag
// is switched off as well, which the path with the question does not do.
BOOL CVexaLumoraDlg::ClearNerveCanalPoints(BOOL ask)
{
    if (ask) {
        if (theApp.MessageBoxFromIds(this, kRemoveCanalQuestion, kQuestionCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return FALSE;
    } else {
        theApp.m_bNerveCanalOverlay = 0;
    }
    // The buffers go through free(), so they have to come from malloc and its relatives. Each
    // pointer is nulled at once because these are globals that outlive this call.
    std::free(theApp.m_pNerveCanalPoints);
    theApp.m_pNerveCanalPoints = nullptr;
    std::free(theApp.m_pNerveCanalPath);
    theApp.m_pNerveCanalPath = nullptr;
    for (void*& p : theApp.m_apImplantOverlay) {
        std::free(p);
        p = nullptr;
    }
    for (void*& p : theApp.m_apNerveOverlayPane) {
        std::free(p);
        p = nullptr;
    }
    for (void*& p : theApp.m_apNerveOverlaySection) {
        std::free(p);
        p = nullptr;
    }
    return TRUE;
}

// --- The automatic curve's files -------------------------------------------------------------------------------------

namespace {

vx::preview::ZcfStudySize LoadedStudySize()
{
    const CStudyInfo& study = theApp.m_StudyInfo;
    return {study.m_nColumns, study.m_nRows, study.m_nNumSlices};
}

// Makes the working copy the current work-up folder: the study's first work-up folder, or `ownCopy`, the working copy
// of this workstation's own of a study open to look only. FALSE without one.
bool UseFirstWorkupFolder(const QString& ownCopy)
{
    // The workstation's own copy goes first, so for a study open to look only the study's folders
    // are not even listed. On failure the current work-up folder stays unchanged.
    if (!ownCopy.isEmpty()) {
        theApp.m_szWorkupFolder = ownCopy;
        return true;
    }
    QStringList folders;
    if (CVexaLumoraDlg::GetWorkupFolders(theApp.m_szStudyFolder, folders) < 0 || folders.isEmpty())
        return false;
    theApp.m_szWorkupFolder = folders.first();
    return true;
}

} // namespace

BOOL CVexaLumoraDlg::WriteZcfPreviewStatusFile()
{
    CWaitCursor wait;
    // Goes first because it sets the folder from which WorkupPath builds the name below.
    if (!UseFirstWorkupFolder(m_szLookOnlyWorkup))
        return FALSE;
    vx::preview::ZcfPreviewState state;
    state.job = m_ZCFJob;
    state.zcfMode = m_bZcfMode;
    for (std::size_t i = 0; i < vx::preview::kZcfPreviewSlots.size(); ++i) {
        const int slot = vx::preview::kZcfPreviewSlots[i];
        state.views[i].mode = theApp.m_aViewMode[slot];
        state.views[i].filterMode = static_cast<int>(theApp.GetProfileInt(
            QString::fromLatin1(kFilterSection), QString::fromLatin1(vx::preview::kPreviewFilterKeys[i]), 1));
        state.views[i].windowLevel = theApp.m_aWindowLevel[slot];
    }
    state.scanFieldRemoved = theApp.m_bScanFieldRemoved;
    state.mandible = m_bMandible;
    if (!SaveStatusFile(WorkupPath(vx::preview::kZcfPreviewFileName), vx::preview::EncodeZcfPreviewStatus(state)))
        return FALSE;
    MarkZcfFilesWritten();
    // Its result is not passed on: without an image the status alone is a valid file set. This
    // call also leads to the measurements and the contour file.
    WriteZcfImageFile();
    return TRUE;
}

// Restores the arch search's state from the work-up. Both threads are stopped and the mode is
// switched off first, so a missing or undecodable file leaves the mode off.
void CVexaLumoraDlg::ReadZcfPreviewStatusFile()
{
    CWaitCursor wait;
    m_dZcfZoom = -1.0;
    StopPanoramicWorker();
    InterruptZcf();
    FreeZcfWork(*this);
    FreeZcfArchRecords(m_ZCFJob);
    m_bZcfZoomValid = 0;
    m_bZcfMode = 0;
    bool opened = false;
    const QByteArray bytes = ReadWorkupFile(vx::preview::kZcfPreviewFileName, opened);
    if (!opened)
        return;
    vx::preview::ZcfPreviewState state;
    // The state is filled with the present values before decoding, so a field the decoder does not
    // set keeps its value when the state is copied back.
    state.job = m_ZCFJob;
    for (std::size_t i = 0; i < vx::preview::kZcfPreviewSlots.size(); ++i) {
        const int slot = vx::preview::kZcfPreviewSlots[i];
        state.views[i].mode = theApp.m_aViewMode[slot];
        state.views[i].windowLevel = theApp.m_aWindowLevel[slot];
    }
    state.scanFieldRemoved = theApp.m_bScanFieldRemoved;
    state.mandible = m_bMandible;
    // Decoding goes into the local state; a refused file therefore leaves the application's views
    // and the job as they were.
    if (!vx::preview::DecodeZcfPreviewStatus(bytes, LoadedStudySize(), state))
        return;
    // The stored job names an image of its own size: an image held from before no longer belongs to it.
    delete[] m_ZCFJob.m_psPanorama;
    m_ZCFJob = state.job;
    // The decoded job started as a copy of the old one and still carries the address of the buffer
    // just deleted. It has to be nulled before anything uses the job; ReadZcfImageFile fills it
    // again.
    m_ZCFJob.m_psPanorama = nullptr;
    m_psRawMatrixZcf = nullptr;
    m_ZCFJob.m_pRotation = &m_VolumeRotation;
    m_bZcfMode = state.zcfMode;
    for (std::size_t i = 0; i < vx::preview::kZcfPreviewSlots.size(); ++i) {
        const int slot = vx::preview::kZcfPreviewSlots[i];
        theApp.m_aViewMode[slot] = state.views[i].mode;
        theApp.m_aWindowLevel[slot] = state.views[i].windowLevel;
        // Written to the profile just for filters that were read, so the user's settings are not
        // overwritten with a default.
        if (state.views[i].filterRead)
            theApp.WriteProfileInt(QString::fromLatin1(kFilterSection),
                                   QString::fromLatin1(vx::preview::kPreviewFilterKeys[i]), state.views[i].filterMode);
    }
    theApp.m_bScanFieldRemoved = state.scanFieldRemoved;
    m_bMandible = state.mandible;
    m_ZCFJob.m_ppSlices = theApp.m_ppSlices.load();
    if (ReadZcfContourFile())
        m_bPanRestoreFailed = 0;
    // Mode 2 is neither 0 nor 1, so the mode from the stored job stays and picks the file. It
    // follows the assignment of the job, whose size the image is checked against.
    ReadZcfImageFile(2);
}

BOOL CVexaLumoraDlg::WriteZcfImageFile()
{
    // An image without samples or without a size is not written, so that an existing file is not
    // replaced by an empty one.
    if (!m_ZCFJob.m_psPanorama || m_ZCFJob.m_nPanoWidth <= 0 || m_ZCFJob.m_nPanoHeight <= 0)
        return FALSE;
    if (!UseFirstWorkupFolder(m_szLookOnlyWorkup))
        return FALSE;
    if (!SaveStatusFile(WorkupPath(vx::preview::ZcfImageFileName(m_ZCFJob.m_nPanoMode)),
                        vx::preview::EncodeZcfImage(m_ZCFJob.m_psPanorama, m_ZCFJob.m_nPanoWidth,
                                                    m_ZCFJob.m_nPanoHeight)))
        return FALSE;
    // Reached after the image was saved. Failures of the measurements or the contour file do not
    // change the result of this function.
    WriteZcfMeasFile();
    MarkZcfFilesWritten();
    WriteZcfContourFile();
    return TRUE;
}

BOOL CVexaLumoraDlg::ReadZcfImageFile(int mode)
{
    if (mode == 0 || mode == 1)
        m_ZCFJob.m_nPanoMode = mode;
    // The view's mode follows the job's, even if the file then turns out to be missing.
    theApp.m_aViewMode[kZcfSlot].nMode = m_ZCFJob.m_nPanoMode;
    bool opened = false;
    const QByteArray bytes = ReadWorkupFile(vx::preview::ZcfImageFileName(m_ZCFJob.m_nPanoMode), opened);
    if (!opened)
        return FALSE;
    std::vector<std::int16_t> samples;
    switch (vx::preview::DecodeZcfImage(bytes, m_ZCFJob.m_nPanoWidth, m_ZCFJob.m_nPanoHeight, samples)) {
    case vx::preview::ZcfImageRead::OtherSize: m_nZcfWidth = m_nZcfHeight = 1; return FALSE;
    case vx::preview::ZcfImageRead::Unreadable: return FALSE;
    case vx::preview::ZcfImageRead::Ok: break;
    }
    // Copied into an array made with new[], because the job owns its panorama as a plain pointer
    // and it is freed with delete[] elsewhere. It is allocated before the old image is deleted, so
    // a lack of memory leaves the old one in place.
    auto* image = new (std::nothrow) std::int16_t[samples.size()];
    if (!image)
        return FALSE;
    std::copy(samples.begin(), samples.end(), image);
    if (m_psRawMatrixZcf == m_ZCFJob.m_psPanorama)
        m_psRawMatrixZcf = nullptr;
    delete[] m_ZCFJob.m_psPanorama;
    m_ZCFJob.m_psPanorama = image;
    m_psRawMatrixZcf = image;
    m_nZcfWidth = m_ZCFJob.m_nPanoWidth;
    m_nZcfHeight = m_ZCFJob.m_nPanoHeight;
    ReadZcfMeasFile();
    return TRUE;
}

BOOL CVexaLumoraDlg::WriteZcfMeasFile()
{
    const QString path = WorkupPath(vx::preview::kZcfMeasFileName);
    // A missing folder counts as a failed write and gives the same message, so the user learns
    // that the measurements were not stored.
    if (theApp.m_szWorkupFolder.isEmpty()
        || !SaveStatusFile(path, vx::preview::EncodeZcfMeas(m_PanoState.measurements))) {
        theApp.MessageBoxWithCaptionId(
            this, vx::Format(vx::res::LoadString(IDS_STUDY_FILE_NOT_WRITABLE), QDir::toNativeSeparators(path)),
            kCannotWriteFile, MB_OK);
        return FALSE;
    }
    return TRUE;
}

BOOL CVexaLumoraDlg::ReadZcfMeasFile()
{
    bool opened = false;
    const QByteArray bytes = ReadWorkupFile(vx::preview::kZcfMeasFileName, opened);
    return opened && vx::preview::DecodeZcfMeas(bytes, m_PanoState.measurements) ? TRUE : FALSE;
}

BOOL CVexaLumoraDlg::WriteZcfContourFile()
{
    if (!m_pZcfPointLists || m_pZcfPointLists->m_nCount <= 0 || theApp.m_szWorkupFolder.isEmpty())
        return FALSE;
    // Written once per work-up: a later run keeps the first run's surface.
    const QString path = WorkupPath(vx::preview::kZcfContourFileName);
    if (QFileInfo::exists(path))
        return FALSE;
    CWaitCursor wait;
    const QByteArray bytes = vx::preview::EncodeZcfContour(m_ZCFJob, *m_pZcfPointLists);
    // An empty result of the encoder is not saved: since an existing file is not replaced, it
    // would block the writing of a proper one later.
    if (bytes.isEmpty() || !SaveStatusFile(path, bytes))
        return FALSE;
    MarkZcfFilesWritten();
    return TRUE;
}

void CVexaLumoraDlg::MarkZcfFilesWritten()
{
    // A study open to look only is not marked as changed, although files may have been written to
    // the workstation's own copy.
    if (!m_LookOnly.IsSet())
        theApp.m_abWorkupModified[0] = 1;
}

// Reads the point lists that ComputeZcfPanoramic needs, so a stored surface can be recomputed
// without a new search. FALSE means no file or one that does not decode.
BOOL CVexaLumoraDlg::ReadZcfContourFile()
{
    CWaitCursor wait;
    bool opened = false;
    const QByteArray bytes = ReadWorkupFile(vx::preview::kZcfContourFileName, opened);
    if (!opened)
        return FALSE;
    if (!m_pZcfPointLists)
        m_pZcfPointLists = std::make_unique<CZCFPointListArray>();
    if (!vx::preview::DecodeZcfContour(bytes, m_ZCFJob, *m_pZcfPointLists))
        return FALSE;
    m_ZCFJob.m_pPointLists = m_pZcfPointLists.get();
    // The surface now comes from the file, so records and a mask of an earlier search no longer
    // belong to it.
    FreeZcfWork(*this);
    return TRUE;
}

void CVexaLumoraDlg::DeleteZcfImageFiles()
{
    if (theApp.m_szWorkupFolder.isEmpty())
        return;
    // The file name depends on the mode, so both modes' images are removed. The contour file
    // stays, and the images can be built from it again.
    vx::RemoveFile(WorkupPath(vx::preview::ZcfImageFileName(1)));
    vx::RemoveFile(WorkupPath(vx::preview::ZcfImageFileName(0)));
}
