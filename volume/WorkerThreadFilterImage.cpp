#include "volume/WorkerThreadFilterImage.h"

#include "platform/Sync.h"
#include "platform/VectorState.h"
#include "volume/AppInputs.h"
#include "volume/ImageFilters.h"
#include "volume/WorkerThreadFilterZoom.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

namespace {

constexpr double kUnsharpGain = 3.0;

// Runs CLAHE on an image whose sides need not be multiples of 4: such an image is placed row by row into a
// zero-filled buffer with both sides raised to the next multiple of 4, equalised there and copied back.
// FALSE when the buffer cannot be had.
bool ClaheOnMultiplesOf4(CImageFilters& filters, short* image, int width, int height)
{
    if (width % 4 == 0 && height % 4 == 0) {
        filters.ApplyClahe(image, width, height);
        return true;
    }
    const int paddedWidth = (width + 3) / 4 * 4;
    const int paddedHeight = (height + 3) / 4 * 4;
    std::unique_ptr<short[]> padded(new (std::nothrow) short[static_cast<std::size_t>(paddedWidth) * paddedHeight]());
    if (!padded)
        return false;
    for (int y = 0; y < height; ++y)
        std::copy_n(image + static_cast<std::size_t>(y) * width, width,
                    padded.get() + static_cast<std::size_t>(y) * paddedWidth);
    filters.ApplyClahe(padded.get(), paddedWidth, paddedHeight);
    for (int y = 0; y < height; ++y)
        std::copy_n(padded.get() + static_cast<std::size_t>(y) * paddedWidth, width,
                    image + static_cast<std::size_t>(y) * width);
    return true;
}

} // namespace

CWorkerThreadFilterImage::CWorkerThreadFilterImage()
{
    const AppInputs app = ReadAppInputs();
    m_sVolumeMin = app.sVolumeMin;
    m_sVolumeMax = app.sVolumeMax;
}

CWorkerThreadFilterImage::CWorkerThreadFilterImage(AFX_THREADPROC pfnThreadProc) : CWorkerThread(pfnThreadProc)
{
    const AppInputs app = ReadAppInputs();
    m_sVolumeMin = app.sVolumeMin;
    m_sVolumeMax = app.sVolumeMax;
}

void CWorkerThreadFilterImage::Go()
{
    if (Cancelled())
        return;
    const int mode = m_bForceVerySharp ? FILTER_VERY_SHARP : m_nFilterMode;
    if (!m_psSource || m_nWidth <= 0 || m_nHeight <= 0)
        return;
    // The job may run on the window thread (a key's picture): its drawing can leave the vector registers' upper
    // halves in use, which would slow the SSE filters and resize below several times.
    vx::ClearUpperVectorState();

    const std::size_t count = static_cast<std::size_t>(m_nWidth) * m_nHeight;
    std::unique_ptr<short[]> copy(new (std::nothrow) short[count]);
    if (!copy)
        return;
    short* image = copy.get();
    std::replace_copy(m_psSource, m_psSource + count, image, OUTSIDE_SAMPLE, m_sVolumeMin);

    CImageFilters filters;
    filters.m_sVolumeMin = m_sVolumeMin;
    filters.m_sVolumeMax = m_sVolumeMax;
    if (mode == FILTER_SHARPEN_MILD) {
        filters.m_nKernelSize = 3;
        filters.SharpenMild(image, m_nWidth, m_nHeight);
    }
    if (Cancelled())
        return;
    if (mode == FILTER_SHARP || mode == FILTER_VERY_SHARP)
        filters.UnsharpMask(image, m_nWidth, m_nHeight, kUnsharpGain);
    if (Cancelled())
        return;
    if (mode == FILTER_HARD || mode == FILTER_VERY_SHARP) {
        filters.m_nKernelSize = 3;
        filters.SharpenHard(image, m_nWidth, m_nHeight);
    }
    if (Cancelled())
        return;
    if ((mode == FILTER_SHARP || mode == FILTER_VERY_SHARP) && !ClaheOnMultiplesOf4(filters, image, m_nWidth, m_nHeight))
        return;

    if (m_bSynchronous) {
        std::copy_n(image, count, m_psSource);
        return;
    }
    if (Cancelled())
        return;
    ZoomToOutput(image, m_nWidth, m_nHeight, m_psOutput, m_nOutWidth, m_nOutHeight);
}

void CWorkerThreadFilterImage::ZoomToOutput(short* image, int width, int height, short* out, int outWidth,
                                            int outHeight)
{
    if (!image || !out || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
        return;
    auto* zoom = new (std::nothrow) CWorkerThreadFilterZoom(WorkerThreadProc);
    if (!zoom)
        return;
    zoom->m_psSource = image;
    zoom->m_nWidth = width;
    zoom->m_nHeight = height;
    zoom->m_psOutput = out;
    zoom->m_nOutWidth = outWidth;
    zoom->m_nOutHeight = outHeight;
    zoom->m_bNotify = false;
    m_pZoom = zoom;
    if (m_bZoomHere) {
        zoom->Go();
    } else if (zoom->CreateThread(CREATE_SUSPENDED)) {
        zoom->SetThreadPriority(THREAD_PRIORITY_NORMAL);
        zoom->ResumeThread();
        WaitForSingleObject(zoom->m_hThread, INFINITE);
    } else {
        zoom->Go();  // no thread to be had: the same job on this one
    }
    m_pZoom = nullptr;
    delete zoom;
}
