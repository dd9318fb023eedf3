// The slice loader of the study reader: the scanned study's pixel data into theApp's volume, the value pass, the
// progress bar and the "Loading..." preview.
#include "volume/WorkerThreadDicomRead.h"

#include "app/VexaLumoraApp.h"
#include "mainwnd/WorkerThreadShowAnImage.h"
#include "platform/Sync.h"
#include "platform/UiService.h"
#include "platform/WorkerPool.h"
#include "platform/ui/Controls.h"
#include "platform/GuiThread.h"
#include "resources/StringIds.h"
#include "volume/VolumeValuePass.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <algorithm>
#include <vector>

namespace {

// The program's exit codes for the two conditions that end it.
constexpr int kExitSliceOrder = -100;
constexpr int kExitHeaderError = -1;

// A row may lie this far (mm) below its expected place before the study counts as having a gap.
constexpr double kSliceOrderTolerance = 0.0005;

constexpr DWORD kPreviewReadyWaitMs = 5;

} // namespace

bool CWorkerThreadDicomRead::LoadSlices(bool bShowProgress)
{
    if (m_hDoneEvent != INVALID_HANDLE_VALUE)
        ResetEvent(m_hDoneEvent);
    bool result = true;
    m_sRescaleIntercept = 0;
    m_nMinValue = 100000;
    m_nMaxValue = -100000;

    if (m_nSliceCount < 1 || !m_paFiles || !m_pSliceOrder) {
        SignalDone();
        return false;
    }

    bool cancelled = false;
    bool complete = false;
    if (m_paFiles->isEmpty()) {
        result = false;
    } else if (CheckCancel()) {
        cancelled = true;
    } else {
        if (theApp.m_ppSlices.load(std::memory_order_acquire))
            theApp.FreeVolumeSlices();
        const int volumeSlices = m_pStudyInfo ? m_pStudyInfo->m_nNumSlices : m_nSliceCount;
        if (!theApp.AllocVolumeSlices(volumeSlices, m_nColumns, m_nRows)) {
            theApp.MessageBoxFromIds(nullptr, IDS_CANNOT_ALLOCATE_DATASET, IDS_ERROR_CAPTION, MB_OK);
            result = false;
        } else if (CheckCancel()) {
            cancelled = true;
        } else {
            theApp.m_nLoadedColumns = m_nColumns;
            theApp.m_nLoadedRows = m_nRows;
            theApp.m_nLoadedSlices = volumeSlices;
            theApp.SetVolumeState(VOLUME_STATE_OPENING);
            // Single-frame studies read one file per row; a multi-frame study reads its one file (row 0). The slice
            // table holds at most kSliceOrderRows rows.
            const int lastRow = m_bMultiFrame ? 0 : std::min(m_nSliceCount, kSliceOrderRows) - 1;
            complete = m_bMultiFrame ? LoadMultiFrameFile(bShowProgress) : LoadSingleFrameFiles(lastRow, bShowProgress);
            cancelled = m_bCancelled;
            complete = complete && !cancelled;
            // A load that asked for the program's end has failed.
            if (theApp.IsFatalExitRequested())
                result = false;
        }
    }

    CloseLoadPreview();
    if (cancelled) {
        if (bShowProgress)
            PostLoadProgress(0);
        SignalDone();
        // The reader's own thread has nothing to do: let it run its empty job and end.
        ResumeThread();
        return result;
    }
    if (complete) {
        // Every slice had its value pass as it arrived, and m_nMinValue and m_nMaxValue hold the volume's extremes;
        // the volume is published (state 0, release order) after everything it carries is written.
        const auto minValue = static_cast<std::int16_t>(m_nMinValue);
        const auto maxValue = static_cast<std::int16_t>(m_nMaxValue);
        if (m_pStudyInfo) {
            m_pStudyInfo->m_sMinValue = minValue;
            m_pStudyInfo->m_sMinValueAtLoad = minValue;
            m_pStudyInfo->m_sMaxValue = maxValue;
        }
        theApp.m_sVolumeMin = minValue;
        theApp.m_sVolumeMax = maxValue;
        theApp.SetVolumeState(VOLUME_STATE_LOADED);
    }
    if (bShowProgress)
        PostLoadProgress(0);
    SignalDone();
    return result;
}

bool CWorkerThreadDicomRead::LoadSingleFrameFiles(int lastRow, bool bShowProgress)
{
    // Files are independent: a batch of rows is decoded on all cores, then taken in row order, so that the order
    // test, the messages, the progress and the preview come as from one file after the other. A few files per thread
    // keep the threads busy while the batch's slowest file finishes.
    vx::WorkerPool& pool = vx::WorkerPool::Shared();
    const int threads = m_nDecodeThreads > 0 ? std::min(m_nDecodeThreads, pool.Threads()) : pool.Threads();
    const int batch = threads == 1 ? 1 : 4 * threads;
    std::vector<SliceFileResult> results;
    for (int first = 0; first <= lastRow; first += batch) {
        if (CheckCancel())
            return false;
        const int count = std::min(batch, lastRow + 1 - first);
        results.assign(static_cast<std::size_t>(count), SliceFileResult{});
        pool.ForEach(count, threads, [&](int i, int) { results[static_cast<std::size_t>(i)] = DecodeSliceFile(first + i); });
        for (int i = 0; i < count; ++i) {
            if (!TakeSliceFile(first + i, results[static_cast<std::size_t>(i)], bShowProgress))
                return false;
        }
    }
    return true;
}

CWorkerThreadDicomRead::SliceFileResult CWorkerThreadDicomRead::DecodeSliceFile(int row)
{
    SliceFileResult result;
    const SliceOrderEntry& entry = m_pSliceOrder[row];
    short** slices = theApp.m_ppSlices.load(std::memory_order_acquire);
    // The row names its file in the list; a row outside the list (or beyond the volume) ends the load unfinished.
    if (!slices || row >= theApp.m_nSlices.load() || entry.nIndex < 0 || entry.nIndex >= m_paFiles->size())
        return result;
    if (IsStopRequested())
        return result;
    DcmFileFormat file;
    if (!LoadDicomFile(m_paFiles->at(entry.nIndex), file) || IsStopRequested() || !file.getMetaInfo())
        return result;
    DcmDataset* dataset = file.getDataset();
    if (!dataset || IsStopRequested())
        return result;
    result.values = SliceValuesOf(dataset);
    theApp.SetVolumeState(VOLUME_STATE_ALLOCATED);
    const int columns = theApp.m_nLoadedColumns;
    const int rows = theApp.m_nLoadedRows;
    const UINT failure = FetchFrame(dataset, 0, rows, columns, slices[row]);
    if (failure == IDS_FRAME_NOT_DECODED) {
        result.nOutcome = SliceFileResult::kNotDecoded;
        return result;
    }
    if (failure != 0)
        return result;
    ApplyInterceptAndFloor(slices[row], static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
                           result.values.sRescaleIntercept, result.nMinValue, result.nMaxValue);
    result.nOutcome = SliceFileResult::kRead;
    return result;
}

bool CWorkerThreadDicomRead::TakeSliceFile(int row, const SliceFileResult& result, bool bShowProgress)
{
    if (CheckCancel())
        return false;
    // Rows run from the largest position down, one slice thickness apart. Rows may lie closer together (or
    // coincide), but none may lie further down than its expected place: a missing slice trips the test.
    const double expected = m_pSliceOrder[0].dPosition - row * m_dSliceThickness;
    if (expected - kSliceOrderTolerance > m_pSliceOrder[row].dPosition) {
        theApp.MessageBoxFromIds(nullptr, IDS_SLICE_ORDER_PROBLEM, IDS_ERROR_CAPTION, MB_OK);
        theApp.MessageBoxFromIds(nullptr, IDS_WILL_NOW_EXIT, IDS_INFORMATION_CAPTION, MB_OK);
        theApp.RequestFatalExit(kExitSliceOrder);
        return false;
    }
    if (result.nOutcome == SliceFileResult::kNotDecoded) {
        // The file's pixel data cannot be converted into samples: the study is not usable and the program ends.
        theApp.MessageBoxFromIds(nullptr, IDS_DICOM_HEADER_ERROR, IDS_SEVERE_ERROR_CAPTION, MB_OK);
        theApp.RequestFatalExit(kExitHeaderError);
        return false;
    }
    if (result.nOutcome != SliceFileResult::kRead) {
        CheckCancel();   // a stop seen by the decoding thread is the load's cancel
        return false;
    }
    TakeSliceValues(result.values);
    m_nMinValue = std::min(m_nMinValue, result.nMinValue);
    m_nMaxValue = std::max(m_nMaxValue, result.nMaxValue);
    if (CheckCancel())
        return false;
    if (bShowProgress) {
        const int percent = static_cast<int>((static_cast<std::int64_t>(row) + 1) * 100 / m_paFiles->size());
        ShowLoadPreview(row);
        PostLoadProgress(percent);
    }
    return true;
}

bool CWorkerThreadDicomRead::LoadMultiFrameFile(bool bShowProgress)
{
    if (CheckCancel())
        return false;
    const SliceOrderEntry& entry = m_pSliceOrder[0];
    if (entry.nIndex < 0 || entry.nIndex >= m_paFiles->size())
        return false;
    DcmFileFormat file;
    if (!LoadDicomFile(m_paFiles->at(entry.nIndex), file) || CheckCancel())
        return false;
    if (!file.getMetaInfo() || CheckCancel())
        return false;
    DcmDataset* dataset = file.getDataset();
    if (!dataset || CheckCancel())
        return false;
    ReadSliceValues(dataset);

    const int columns = theApp.m_nLoadedColumns;
    const int rows = theApp.m_nLoadedRows;
    const std::size_t samples = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    short** slices = theApp.m_ppSlices.load(std::memory_order_acquire);
    const int volumeSlices = theApp.m_nSlices.load();
    if (!slices)
        return false;
    theApp.SetVolumeState(VOLUME_STATE_ALLOCATED);
    DcmFileCache cache;   // the file stays open for all its frames
    for (int frame = 0; frame < m_nSliceCount; ++frame) {
        if (CheckCancel() || frame >= volumeSlices)
            return false;
        const UINT failure = FetchFrame(dataset, frame, rows, columns, slices[frame], &cache);
        if (failure != 0) {
            theApp.MessageBoxFromIds(nullptr, failure, IDS_DICOM_LOAD_ERROR_CAPTION, MB_OK);
            return false;
        }
        // The frame's value pass while its samples are in the cache.
        ApplyInterceptAndFloor(slices[frame], samples, m_sRescaleIntercept, m_nMinValue, m_nMaxValue);
        if (bShowProgress) {
            const int percent = static_cast<int>((static_cast<std::int64_t>(frame) + 1) * 100 / m_nSliceCount);
            ShowLoadPreview(frame);
            PostLoadProgress(percent);
        }
    }
    return true;
}

void CWorkerThreadDicomRead::ShowLoadPreview(int slice)
{
    if (!m_bShowLoadPreview)
        return;
    if (!m_pLoadPreviewThread) {
        auto* preview = new CWorkerThreadShowAnImage(WorkerThreadProc);
        if (!preview->CreateThread(CREATE_SUSPENDED)) {
            delete preview;
            return;
        }
        preview->m_hUpdateEvent = CreateEvent(nullptr, TRUE, FALSE);
        preview->m_nColumns = theApp.m_nLoadedColumns;
        preview->m_nRows = theApp.m_nLoadedRows;
        // The slices it is given have had their value pass: the intercept is in their samples already.
        preview->m_sRescaleIntercept = 0;
        preview->SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL);
        m_pLoadPreviewThread = preview;
        preview->ResumeThread();
        return;
    }
    const int interval = std::max(1, theApp.m_nLoadPreviewInterval);
    if (slice % interval != 0)
        return;
    HANDLE ready = m_pLoadPreviewThread->m_hReadyEvent.load();
    if (!ready || WaitForSingleObject(ready, kPreviewReadyWaitMs) != WAIT_OBJECT_0)
        return;
    m_pLoadPreviewThread->m_nSlice.store(slice);
    SetEvent(m_pLoadPreviewThread->m_hUpdateEvent);
}

void CWorkerThreadDicomRead::PostLoadProgress(int percent)
{
    // A copy of the handle travels with the call: the control may be gone when it runs.
    const CWndRef progress = theApp.m_pLoadProgress;
    if (!progress)
        return;
    vx::ui::PostToGuiThread([progress, percent] {
        CProgressCtrl control(progress.GetSafeHwnd());
        if (control)
            control.SetPos(percent);
    });
}
