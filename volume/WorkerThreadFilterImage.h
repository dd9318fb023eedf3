// The filter job of one 16-bit view image: applies the chain of the view's FilterMode to a copy of the image and
// enlarges the result to the display size with the zoom job, or, synchronous, writes the filtered image back into the
// source. Used as a thread (created suspended, members set, resumed, waited for without limit, deleted) and as a
// plain object (m_bSynchronous set, Go called directly, then a zoom object's Go with m_bNotify cleared).
#pragma once

#include "volume/WorkerThread.h"

#include <atomic>

class CWnd;
class CWorkerThreadFilterZoom;

// The filter chosen per view (profile section "FilterSettings"). Any other value applies no filter.
enum FilterMode : int {
    FILTER_NORMAL = 1,        // "Normal": none
    FILTER_SHARPEN_MILD = 2,  // "Sharpen Mild": mild kernel
    FILTER_HARD = 4,          // "Hard": hard kernel
    FILTER_SHARP = 8,         // "Sharp": unsharp mask (gain 3), then CLAHE
    FILTER_VERY_SHARP = 16,   // "Very Sharp": unsharp mask (gain 3), then hard kernel, then CLAHE
};

class CWorkerThreadFilterImage : public CWorkerThread {
public:
    // Mode 1, everything else zero; the volume's range is taken from the application.
    CWorkerThreadFilterImage();
    explicit CWorkerThreadFilterImage(AFX_THREADPROC pfnThreadProc);

    // The job: copy, replace -32500 by the volume's minimum, filter, then zoom into m_psOutput (or, synchronous,
    // write back into m_psSource). Cancelled between the steps unless synchronous: nothing is written then. A missing
    // buffer ends the job without output.
    void Go() override;

    // Enlarges `image` into `out` through a zoom job on its own thread (no notification) and waits for it. Nothing
    // when a pointer is null or a size is not positive.
    void ZoomToOutput(short* image, int width, int height, short* out, int outWidth, int outHeight);

    bool m_bForceVerySharp = false;  // mode 16 whatever m_nFilterMode says
    bool m_bSynchronous = false;     // no cancellation tests; the result goes back into the source, unzoomed
    bool m_bZoomHere = false;        // the zoom runs on the calling thread, no thread of its own (a pool's worker)
    short* m_psSource = nullptr;     // m_nWidth x m_nHeight; not owned
    short* m_psOutput = nullptr;     // m_nOutWidth x m_nOutHeight; not owned
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nOutWidth = 0;
    int m_nOutHeight = 0;
    CWnd* m_pOwner = nullptr;        // the calling window
    std::atomic<CWorkerThreadFilterZoom*> m_pZoom{nullptr};  // the zoom job while it runs (its owner may cancel it)
    int m_nFilterMode = FILTER_NORMAL;
    short m_sVolumeMin = 0;          // the loaded volume's range (theApp's m_sVolumeMin, m_sVolumeMax)
    short m_sVolumeMax = 0;

private:
    bool Cancelled() { return !m_bSynchronous && IsStopRequested(); }
};
