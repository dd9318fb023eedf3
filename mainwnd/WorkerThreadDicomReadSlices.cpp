// The slice loader of the study reader: the scanned study's pixel data into theApp's volume, the value pass, the
// progress bar and the "Loading..." preview.
#include "volume/WorkerThreadDicomRead.h"

#include "app/VexaLumoraApp.h"
#include "mainwnd/WorkerThreadShowAnImage.h"
#include "platform/Sync.h"
#include "platform/UiService.h"
#include "platform/ui/Controls.h"
#include "platform/GuiThread.h"
#include "resources/StringIds.h"
#include "volume/VolumeValuePass.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <algorithm>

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
            complete = true;
            for (int row = 0; row <= lastRow; ++row) {
                if (!LoadSliceFile(row, bShowProgress)) {
                    complete = false;
                    break;
                }
            }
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
        // The value pass over the whole volume, with the intercept of the last file read; then the volume is
        // published (state 0, release order) after everything it carries is written.
        const std::size_t samples = static_cast<std::size_t>(theApp.m_nLoadedColumns) * theApp.m_nLoadedRows;
        short** slices = theApp.m_ppSlices.load(std::memory_order_acquire);
        const int count = theApp.m_nSlices.load();
        for (int z = 0; z < count; ++z)
            ApplyInterceptAndFloor(slices[z], samples, m_sRescaleIntercept, m_nMinValue, m_nMaxValue);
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

bool CWorkerThreadDicomRead::LoadSliceFile(int row, bool bShowProgress)
{
    if (CheckCancel())
        return false;
    const SliceOrderEntry& entry = m_pSliceOrder[row];
    if (!m_bMultiFrame) {
        // Rows run from the largest position down, one slice thickness apart. Rows may lie closer together (or
        // coincide), but none may lie further down than its expected place: a missing slice trips the test.
        const double expected = m_pSliceOrder[0].dPosition - row * m_dSliceThickness;
        if (expected - kSliceOrderTolerance > entry.dPosition) {
            theApp.MessageBoxFromIds(nullptr, IDS_SLICE_ORDER_PROBLEM, IDS_ERROR_CAPTION, MB_OK);
            theApp.MessageBoxFromIds(nullptr, IDS_WILL_NOW_EXIT, IDS_INFORMATION_CAPTION, MB_OK);
            theApp.RequestFatalExit(kExitSliceOrder);
            return false;
        }
    }
    // The row names its file in the list; a row outside the list (or beyond the volume) ends the load unfinished.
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
    short** slices = theApp.m_ppSlices.load(std::memory_order_acquire);
    const int volumeSlices = theApp.m_nSlices.load();
    if (!slices)
        return false;

    if (!m_bMultiFrame) {
        if (row >= volumeSlices)
            return false;
        theApp.SetVolumeState(VOLUME_STATE_ALLOCATED);
        const UINT failure = FetchFrame(dataset, 0, rows, columns, slices[row]);
        if (failure == IDS_FRAME_NOT_DECODED) {
            // The file's pixel data cannot be converted into samples: the study is not usable and the program ends.
            theApp.MessageBoxFromIds(nullptr, IDS_DICOM_HEADER_ERROR, IDS_SEVERE_ERROR_CAPTION, MB_OK);
            theApp.RequestFatalExit(kExitHeaderError);
            return false;
        }
        if (failure != 0 || CheckCancel())
            return false;
        if (bShowProgress) {
            const int percent = static_cast<int>((static_cast<std::int64_t>(row) + 1) * 100 / m_paFiles->size());
            ShowLoadPreview(row);
            PostLoadProgress(percent);
        }
        return true;
    }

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
        preview->m_sRescaleIntercept = m_sRescaleIntercept;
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
