// The "Loading..." preview worker as the slice loader sees it: the values its starter sets and the two events of
// their hand-over (see mainwnd/WorkerThreadShowAnImage.h for the window that shows the slices). The loader closes
// the preview through these alone, so the study reader needs no window to end it.
#pragma once

#include "volume/WorkerThread.h"

#include <atomic>
#include <cstdint>

class CLoadPreviewThread : public CWorkerThread {
public:
    using CWorkerThread::CWorkerThread;

    // Set by the starter before the thread runs.
    HANDLE m_hUpdateEvent = nullptr;
    int m_nColumns = 0;
    int m_nRows = 0;
    std::int16_t m_sRescaleIntercept = 0;
    // The volume slice to show; written before each signal of the update event.
    std::atomic<int> m_nSlice{-1};
    // Made by Go (null until then).
    std::atomic<HANDLE> m_hReadyEvent{nullptr};
};
