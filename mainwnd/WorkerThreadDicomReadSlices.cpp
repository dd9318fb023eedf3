// The slice loader of the study reader: the scanned study's pixel data into theApp's volume, the value pass, the
// progress bar and the "Loading..." preview.
#include "volume/WorkerThreadDicomRead.h"

#include "app/VexaLumoraApp.h"
#include "mainwnd/WorkerThreadShowAnImage.h"
#include "platform/Sync.h"
#include "platform/UiService.h"
#include "platform/WorkerPool.h"
#include "platform/dicom/CheckedDicomFile.h"
#include "platform/ui/Controls.h"
#include "platform/GuiThread.h"
#include "platform/LargeBlock.h"
#include "resources/StringIds.h"
#include "core/KORLog.h"
#include "volume/SliceResample.h"
#include "volume/VolumeValuePass.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The program's exit codes for the two conditions that end it.
constexpr int kExitSliceOrder = -100;
constexpr int kExitHeaderError = -1;

// A row may lie this far (mm) below its expected place before the study counts as having a gap.
constexpr double kSliceOrderTolerance = 0.0005;

constexpr DWORD kPreviewReadyWaitMs = 5;

// Items 0 .. count - 1 decoded by decode(item, part, onLoaderThread) on up to `threads` threads of the worker pool,
// each thread starting the next item nobody has started as it comes free (`part` names the thread's share of the
// run, for state of its own), and taken in order on the calling thread by take(item). While its next item is still
// being decoded elsewhere, the calling thread decodes the next item nobody has started. When take returns false or
// throws (or a decode throws) no thread starts another item; the exception is thrown again here once every thread
// has stopped. True when every item was taken.
bool DecodeAndTakeInOrder(int count, int threads, const std::function<void(int, int, bool)>& decode,
                          const std::function<bool(int)>& take)
{
    if (count <= 0)
        return true;
    const std::unique_ptr<std::atomic<bool>[]> decoded(new std::atomic<bool>[static_cast<std::size_t>(count)]());
    std::atomic<int> nextItem{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable arrived;
    std::exception_ptr failure;   // under the lock
    const std::thread::id loaderThread = std::this_thread::get_id();
    // Decodes the next item nobody has started; false when none is left or the run stops.
    auto decodeNext = [&](int part, bool onLoaderThread) -> bool {
        if (stop.load(std::memory_order_acquire))
            return false;
        const int item = nextItem.fetch_add(1, std::memory_order_relaxed);
        if (item >= count)
            return false;
        try {
            decode(item, part, onLoaderThread);
        } catch (...) {
            const std::lock_guard<std::mutex> guard(lock);
            if (!failure)
                failure = std::current_exception();
            stop.store(true, std::memory_order_release);
        }
        {
            const std::lock_guard<std::mutex> guard(lock);
            decoded[static_cast<std::size_t>(item)].store(true, std::memory_order_release);
        }
        arrived.notify_all();
        return true;
    };
    bool takerStarted = false;
    bool complete = false;
    vx::WorkerPool::Shared().Run(std::max(1, threads), [&](int part) {
        const bool onLoaderThread = std::this_thread::get_id() == loaderThread;
        if (!onLoaderThread || takerStarted) {
            while (decodeNext(part, onLoaderThread)) {
            }
            return;
        }
        takerStarted = true;
        for (int item = 0; item < count; ++item) {
            std::atomic<bool>& ready = decoded[static_cast<std::size_t>(item)];
            bool failed = false;
            while (!failed && !ready.load(std::memory_order_acquire)) {
                if (decodeNext(part, true))
                    continue;
                // The item is being decoded elsewhere (or a decode failed, and nobody starts new items).
                std::unique_lock<std::mutex> wait(lock);
                arrived.wait(wait, [&] { return ready.load(std::memory_order_acquire) || failure != nullptr; });
                failed = failure != nullptr;
            }
            if (!failed) {
                const std::lock_guard<std::mutex> guard(lock);
                failed = failure != nullptr;
            }
            bool taken = false;
            try {
                taken = !failed && take(item);
            } catch (...) {
                stop.store(true, std::memory_order_release);   // the other threads start nothing more
                throw;
            }
            if (!taken) {
                stop.store(true, std::memory_order_release);
                return;
            }
        }
        complete = true;
    });
    if (failure)
        std::rethrow_exception(failure);
    return complete;
}

} // namespace

bool CWorkerThreadDicomRead::LoadSlices(bool bShowProgress)
{
    if (s_pfnBeforeSlices)
        s_pfnBeforeSlices();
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
            try {
                complete =
                    m_bMultiFrame ? LoadMultiFrameFile(bShowProgress) : LoadSingleFrameFiles(lastRow, bShowProgress);
            } catch (...) {
                // The load has failed; its exception goes on to the worker's handler once the load has ended as any
                // other: the preview closed, the progress bar emptied and the done event set, which the owner waits
                // for before it frees this reader.
                CloseLoadPreview();
                if (bShowProgress)
                    PostLoadProgress(0);
                SignalDone();
                throw;
            }
            cancelled = m_bCancelled;
            complete = complete && !cancelled;
            // A load that asked for the program's end has failed.
            if (theApp.IsFatalExitRequested())
                result = false;
        }
    }

    CloseLoadPreview();
    if (complete) {
        // A gantry-tilted stack comes into true place before anyone sees it; what the tilt leaves outside the field
        // takes the volume's lowest value, as air does.
        if (m_SliceShear.sheared)
            UnshearSlices(static_cast<std::int16_t>(m_nMinValue));
        // Then the slices are brought to the pixel spacing, still before the volume is published.
        if (m_bResampleToPixelSpacing && !ResampleToPixelSpacing(bShowProgress)) {
            cancelled = true;
            complete = false;
        }
    }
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

bool CWorkerThreadDicomRead::ResampleToPixelSpacing(bool bShowProgress)
{
    short** slices = theApp.m_ppSlices.load(std::memory_order_acquire);
    const int count = theApp.m_nSlices.load();
    vx::load::SliceResampleInputs in;
    in.slices = slices;
    in.count = count;
    in.columns = theApp.m_nLoadedColumns;
    in.rows = theApp.m_nLoadedRows;
    in.pixelSpacing = m_dVoxelSize;
    in.sliceThickness = m_dSliceThickness;
    // The rows of a single-frame study are its files from the highest position down, one volume slice each (a
    // sheared stack's rows hold their heights along the slice normal); the frames of a multi-frame file lie one slice
    // thickness apart, or, sheared, where their heights along the normal put them.
    if (!m_bMultiFrame && m_pSliceOrder && count <= kSliceOrderRows) {
        in.positions.reserve(static_cast<std::size_t>(count));
        for (int row = 0; row < count; ++row)
            in.positions.push_back(m_pSliceOrder[row].dPosition);
    } else if (m_bMultiFrame && m_SliceShear.sheared) {
        in.positions = OrderedSliceHeights();
    }
    // Room is left for the rest of the program: the resampled volume may take at most half the machine's memory.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        in.maxBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
    in.maxSlices = kSliceOrderRows;
    in.threads = DecodeThreads();
    in.progress = [&](int done, int total) {
        if (CheckCancel())
            return false;
        if (bShowProgress && total > 0)
            PostLoadProgress(static_cast<int>(static_cast<std::int64_t>(done) * 100 / total));
        return true;
    };
    m_nReadSlices = count;
    vx::load::SliceResampleResult result = vx::load::ResampleSlices(in);
    m_dReadSliceSpacing = result.plan.spacing;
    // A volume kept as read has its slices at their true spacing, which a slice thickness that differs from it
    // (an overlapping reconstruction) is not.
    auto keepAsRead = [&] {
        if (m_pStudyInfo && count >= 2 && result.plan.spacing > 0.0
            && std::fabs(result.plan.spacing - m_pStudyInfo->m_dSliceThickness) * (count - 1) >= 0.5 * m_dVoxelSize)
            m_pStudyInfo->m_dSliceThickness = result.plan.spacing;
        return true;
    };
    switch (result.status) {
    case vx::load::SliceResampleStatus::Unchanged: return keepAsRead();
    case vx::load::SliceResampleStatus::Cancelled: return false;
    case vx::load::SliceResampleStatus::Refused:
        LogWarning(u"The slices of %s lie %s mm apart, its pixels %s mm: the %d slices at the pixel spacing could "
                   u"not be had (too large or no memory); the volume is shown as read",
                   m_szStudyFolder, QString::number(result.plan.spacing, 'f', 3), QString::number(m_dVoxelSize, 'f', 3),
                   result.plan.slices);
        return keepAsRead();
    case vx::load::SliceResampleStatus::Resampled: break;
    }
    if (!theApp.ReplaceVolumeSlices(*result.block, result.slices, in.columns, in.rows)) {
        LogWarning(u"The resampled slices of %s could not be put in place; the volume is shown as read",
                   m_szStudyFolder);
        return keepAsRead();
    }
    result.block->Free();   // the slices as read
    theApp.m_nLoadedSlices = result.slices;
    if (m_pStudyInfo) {
        m_pStudyInfo->m_nNumSlices = result.slices;
        m_pStudyInfo->m_dSliceThickness = result.spacing;
    }
    LogInfo(u"The %d slices of %s, %s mm apart, were resampled to %d slices %s mm apart (the pixel spacing)", count,
            m_szStudyFolder, QString::number(result.plan.spacing, 'f', 3), result.slices,
            QString::number(result.spacing, 'f', 3));
    return true;
}

void CWorkerThreadDicomRead::UnshearSlices(short fill)
{
    short** slices = theApp.m_ppSlices.load(std::memory_order_acquire);
    const std::vector<std::array<double, 2>> offsets =
        vx::load::InPlaneOffsets(OrderedSlicePositions(), m_dOrientation);
    const int count = std::min(static_cast<int>(offsets.size()), theApp.m_nSlices.load());
    // Pixel Spacing gives the distance between rows first, then between columns.
    const double betweenRows = m_dVoxelSize > 0.0 ? m_dVoxelSize : 0.0;
    const double betweenColumns = m_dColumnSpacing > 0.0 ? m_dColumnSpacing : betweenRows;
    if (!slices || count < 2 || !(betweenRows > 0.0) || !(betweenColumns > 0.0))
        return;
    const int columns = theApp.m_nLoadedColumns;
    const int rows = theApp.m_nLoadedRows;
    vx::WorkerPool::Shared().ForEach(count, DecodeThreads(), [&](int z, int) {
        const std::array<double, 2>& offset = offsets[static_cast<std::size_t>(z)];
        vx::load::ShiftSliceSamples(slices[z], columns, rows, -offset[0] / betweenColumns, -offset[1] / betweenRows,
                                    fill);
    });
}

int CWorkerThreadDicomRead::DecodeThreads() const
{
    const int threads = vx::WorkerPool::Shared().Threads();
    return m_nDecodeThreads > 0 ? std::min(m_nDecodeThreads, threads) : threads;
}

void CWorkerThreadDicomRead::TouchVolumePages(int threads)
{
    // The volume's pages made present before the decoding of all slices but the first, on all the load's threads side
    // by side, each taking runs of slices of about 2 MiB (a huge page) at a time: on fresh memory the kernel zeroes the
    // pages there, where decoding threads writing into neighbouring slices would fault the same pages together. One
    // thread gains nothing from it: its decoding faults the pages in as it goes.
    short** slices = theApp.m_ppSlices.load(std::memory_order_acquire);
    const int count = theApp.m_nSlices.load();
    if (threads <= 1 || !slices || count <= 0)
        return;
    const std::size_t bytes = static_cast<std::size_t>(theApp.m_nLoadedColumns)
                              * static_cast<std::size_t>(theApp.m_nLoadedRows) * sizeof(short);
    if (bytes == 0)
        return;
    constexpr std::size_t kRunBytes = std::size_t{2} << 20;
    const int perRun = static_cast<int>(std::clamp<std::size_t>((kRunBytes + bytes - 1) / bytes, 1, count));
    const int runs = (count + perRun - 1) / perRun;
    vx::WorkerPool::Shared().ForEach(runs, threads, [&](int run, int) {
        const int end = std::min(count, (run + 1) * perRun);
        for (int z = run * perRun; z < end; ++z)
            vx::TouchPages(slices[z], bytes);
    });
}

bool CWorkerThreadDicomRead::LoadSingleFrameFiles(int lastRow, bool bShowProgress)
{
    // Files are independent: the pool's threads decode them one after the other as they come free, while this thread
    // takes the rows in order (order test, messages, values, progress, preview), as from one file after the other.
    // The first file is decoded before the volume's pages are made present: a header that claims a larger image than
    // its file holds fails there, before memory of that size is filled.
    const int threads = DecodeThreads();
    std::vector<SliceFileResult> results(static_cast<std::size_t>(lastRow + 1));
    results[0] = DecodeSliceFile(0);
    if (results[0].nOutcome == SliceFileResult::kRead)
        TouchVolumePages(threads);
    if (CheckCancel())
        return false;
    return DecodeAndTakeInOrder(
        lastRow + 1, threads,
        [&](int row, int, bool) {
            if (row > 0)
                results[static_cast<std::size_t>(row)] = DecodeSliceFile(row);
        },
        [&](int row) { return TakeSliceFile(row, results[static_cast<std::size_t>(row)], bShowProgress); });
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
    vx::dicom::CheckedDicomFile file;
    const bool loaded = LoadStudyFile(m_paFiles->at(entry.nIndex), file);
    if (!loaded || IsStopRequested() || !file.getMetaInfo())
        return result;
    DcmDataset* dataset = file.getDataset();
    if (!dataset || IsStopRequested())
        return result;
    result.values = SliceValuesOf(dataset);
    theApp.SetVolumeState(VOLUME_STATE_ALLOCATED);
    const int columns = theApp.m_nLoadedColumns;
    const int rows = theApp.m_nLoadedRows;
    const UINT failure =
        ReadFrameAtFileEnd(file.Descriptor(), dataset, rows, columns, slices[row]) ? 0 : FetchFrame(dataset, 0, rows, columns, slices[row]);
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
    if (s_pfnBeforeTake)
        s_pfnBeforeTake(row);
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
    const int threads = DecodeThreads();
    if (CheckCancel())
        return false;
    const SliceOrderEntry& entry = m_pSliceOrder[0];
    if (entry.nIndex < 0 || entry.nIndex >= m_paFiles->size())
        return false;
    const QString path = m_paFiles->at(entry.nIndex);
    vx::dicom::CheckedDicomFile file;
    if (!LoadStudyFile(path, file) || CheckCancel())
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
    const std::int16_t intercept = m_sRescaleIntercept;

    // The frames decode independently: this thread reads them from the file loaded above, every other thread from a
    // reading of the file of its own, and each keeps its file open for all its frames. The frames are taken in order
    // (failure message, values, progress, preview) as from one frame after the other.
    struct FrameResult {
        bool bStopped = true;   // not read: the load stops there
        UINT nFailure = 0;
        int nMinValue = 100000;
        int nMaxValue = -100000;
    };
    struct FileReading {
        bool bTried = false;
        bool bLoaded = false;
        vx::dicom::CheckedDicomFile file;
        DcmFileCache cache;
    };
    DcmFileCache loaderCache;
    std::vector<std::unique_ptr<FileReading>> readings(static_cast<std::size_t>(std::max(1, threads)));
    std::vector<FrameResult> results(static_cast<std::size_t>(std::max(0, m_nSliceCount)));
    auto decode = [&](int frame, int part, bool onLoaderThread) {
        FrameResult& result = results[static_cast<std::size_t>(frame)];
        if (frame >= volumeSlices || IsStopRequested())
            return;
        DcmDataset* source = dataset;
        DcmFileCache* cache = &loaderCache;
        if (!onLoaderThread) {
            std::unique_ptr<FileReading>& reading = readings[static_cast<std::size_t>(part)];
            if (!reading)
                reading = std::make_unique<FileReading>();
            if (!reading->bTried) {
                reading->bTried = true;
                reading->bLoaded = LoadStudyFile(path, reading->file) && reading->file.getDataset();
            }
            if (!reading->bLoaded) {
                result.bStopped = false;
                result.nFailure = IDS_DICOM_DATASET_LOAD_ERROR;
                return;
            }
            source = reading->file.getDataset();
            cache = &reading->cache;
        }
        result.nFailure = FetchFrame(source, frame, rows, columns, slices[frame], cache);
        result.bStopped = false;
        // The frame's value pass while its samples are in the cache.
        if (result.nFailure == 0)
            ApplyInterceptAndFloor(slices[frame], samples, intercept, result.nMinValue, result.nMaxValue);
    };
    auto take = [&](int frame) {
        if (CheckCancel())
            return false;
        const FrameResult& result = results[static_cast<std::size_t>(frame)];
        if (result.bStopped) {
            CheckCancel();   // a stop seen by the decoding thread is the load's cancel
            return false;
        }
        if (result.nFailure != 0) {
            theApp.MessageBoxFromIds(nullptr, result.nFailure, IDS_DICOM_LOAD_ERROR_CAPTION, MB_OK);
            return false;
        }
        m_nMinValue = std::min(m_nMinValue, result.nMinValue);
        m_nMaxValue = std::max(m_nMaxValue, result.nMaxValue);
        if (bShowProgress) {
            const int percent = static_cast<int>((static_cast<std::int64_t>(frame) + 1) * 100 / m_nSliceCount);
            ShowLoadPreview(frame);
            PostLoadProgress(percent);
        }
        return true;
    };
    // The first frame is decoded before the volume's pages are made present, as the first file of single-frame
    // studies is.
    if (m_nSliceCount > 0) {
        decode(0, 0, true);
        if (!results[0].bStopped && results[0].nFailure == 0)
            TouchVolumePages(threads);
    }
    return DecodeAndTakeInOrder(m_nSliceCount, threads,
                                [&](int frame, int part, bool onLoaderThread) {
                                    if (frame > 0)
                                        decode(frame, part, onLoaderThread);
                                },
                                take);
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
