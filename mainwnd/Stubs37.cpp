// Minimal stand-ins for the main-window operations of the Preview's display and of the study loading that the
// panoramic step calls.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"

#include <algorithm>

// Stands in for the Preview's OnProjectionsReady: arches cleared, the panoramic step started.
void CVexaLumoraDlg::OnProjectionsReady(BOOL newCurve)
{
    (void)newCurve;
    m_nArchSliceMand = m_nArchSliceMax = -1;
    PostMessage(WM_START_PANORAMIC_STEP, 1, 0);
}

// Stands in for the Preview's UpdateViewImage: repaints only.
void CVexaLumoraDlg::UpdateViewImage(int viewSlot, BOOL applyWindowLevel)
{
    (void)viewSlot;
    (void)applyWindowLevel;
    Invalidate(FALSE);
}

// Stands in for the Preview's RecalculateCurrentView: slot 46 from the automatic curve's image file, else nothing.
BOOL CVexaLumoraDlg::RecalculateCurrentView(BOOL extra, int mode)
{
    (void)extra;
    return m_nCurrentView == kZcfSlot ? ReadZcfImageFile(mode) : FALSE;
}

// Stands in for the Preview's ApplyPreviewFilter: nearest-sample resize without a filter.
void CVexaLumoraDlg::ApplyPreviewFilter(int viewSlot, const short* source, int width, int height, short* zoomed,
                                        int zoomedWidth, int zoomedHeight)
{
    (void)viewSlot;
    if (!source || !zoomed || width <= 0 || height <= 0)
        return;
    for (int y = 0; y < zoomedHeight; ++y)
        for (int x = 0; x < zoomedWidth; ++x)
            zoomed[std::size_t(y) * zoomedWidth + x] =
                source[std::size_t(std::min(height - 1, y * height / zoomedHeight)) * width
                       + std::min(width - 1, x * width / zoomedWidth)];
}

// Stands in for the loading's stop of the Preview's computing workers.
void CVexaLumoraDlg::StopPreviewWorkers() {}

// Stands in for the loading's recompute of the Preview projections.
void CVexaLumoraDlg::RecomputePreviewProjections() {}

// Stands in for the screen switching's rotation save and redraw.
void CVexaLumoraDlg::SaveRotationAndRedraw(BOOL recompute)
{
    (void)recompute;
    Invalidate(FALSE);
}
