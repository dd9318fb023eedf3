/*
 * Works out where the main window's parts go and which texts its status line and study list
 * caption show. The functions keep no state: results follow from the arguments, plus the string
 * table for the caption. ComputeMainLayout places the bottom strip first, because the Preview gets
 * only the height left above it. ComputeMemoryGauge shares its left and right limits with the
 * layout's gauge rectangle but takes its vertical position from the caller.
 */
#include "mainwnd/MainWindowLayout.h"

#include "platform/Format.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "volume/VolumeState.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kGaugeLeft = 8;
constexpr int kGaugeRight = 242;
constexpr int kStatusLeft = 8;

// A rectangle from its left, top, width and height.
CRect At(int x, int y, int cx, int cy) { return CRect(x, y, x + cx, y + cy); }

} // namespace

MainLayout ComputeMainLayout(const CRect& client, const MainLayoutMetrics& metrics)
{
    const int M = metrics.nMenuHeight;
    const int E = metrics.nEdgeHeight;
    const int B = metrics.nBorderHeight;
    const int L = client.left, T = client.top, R = client.right, Bm = client.bottom;
    MainLayout out;

    // The status strip: two rows along the bottom.
    const int H = M + 2 * (E + B);
    // H is one row with its margins. With M = 20, E = 2 and B = 1 it is 26, so the strip is 52
    // high and the rows start 47 and 23 above the bottom.
    out.rcBottomBar = CRect(L, Bm - 2 * H, R, Bm);
    const CRect lowerRow(L, Bm - E - B - M, R, Bm - E - B);
    CRect upperRow = lowerRow;
    upperRow.OffsetRect(0, -(E + M + 2));
    const int xr = R - E - B;
    const int w0 = xr - (R - 250);

    out.rcProgress = At(R - 250, lowerRow.top + 2, w0 - 1, M - 4);
    // Half of w0 holds one label and its field; the 30 pixels cut from the field make room for the
    // label. With E = 2 and B = 1, w0 is 247 and each field 93 wide.
    out.rcLevel = CRect(xr - w0 / 2 + 30 - B, upperRow.top, xr - B, upperRow.bottom);
    out.rcWindow = out.rcLevel;
    out.rcWindow.OffsetRect(-w0 / 2, 0);
    out.rcLabelW = CRect(out.rcWindow.left - 27, upperRow.top, out.rcWindow.left - 27 + 28 - E - B, upperRow.bottom);
    out.rcLabelW.OffsetRect(0, E);
    out.rcLabelL = out.rcLabelW;
    out.rcLabelL.OffsetRect(w0 / 2 + 2, 0);
    out.rcFolder = CRect(L + 254 - E - B, lowerRow.top, R - 254, lowerRow.bottom);
    out.rcStatus = CRect(R - 254 - 250, upperRow.top, R - 254, upperRow.bottom);
    out.rcMandible = CRect(out.rcStatus.left - E - 225, upperRow.top, out.rcStatus.left - E, upperRow.bottom);
    out.rcMaxilla = CRect(out.rcMandible.left - E - 225, upperRow.top, out.rcMandible.left - E, upperRow.bottom);
    // The version label runs from x = 8 with the width "left edge of the maxilla status - 188". The patient name
    // (225 wide, ending E to the left of the maxilla status) would reach under it; it starts E pixels after the label
    // instead, so both texts stay readable.
    out.rcVersion = CRect(kStatusLeft, upperRow.top, std::max(kStatusLeft, kStatusLeft + out.rcMaxilla.left - 188),
                          upperRow.bottom);
    // With the maxilla status at 600 and E = 2, the version label ends at 420 and the name runs
    // from 422 to 598.
    out.rcPatientName = CRect(std::max(out.rcMaxilla.left - E - 225, out.rcVersion.right + E), upperRow.top,
                              out.rcMaxilla.left - E, upperRow.bottom);
    out.rcGauge = CRect(kGaugeLeft, lowerRow.top, kGaugeRight, lowerRow.bottom);

    // The Preview above the strip.
    const int Bs = Bm - 2 * H;
    const int third = (R - L) / 3;
    // V is both the height of the lower band and the width of the study information, so a wider
    // window leaves less height for the study list and the panoramic pane.
    const int V = (R - L) / 4 + M - 3;
    const int Y = Bs - V;
    out.rcTitleStudyList = At(L, T, third, M);
    out.rcStudyList = CRect(L, T + M, L + third, Y);
    out.rcTitlePanoramic = CRect(L + third, T, R, T + M);
    out.rcPanePan = CRect(L + third + 1, T + M, R - 1, Y - 1);
    out.rcTitleStudyInfo = At(L, Y, V, M);
    out.rcInfoPanel = At(L + 2, Y + M, V - 4, V - M - 2);
    out.rcTitleVOI = CRect(L + V, Y, R, Y + M);
    const int x0 = L + V + 1;
    // The 5 covers two gaps of 2 pixels and 1 at the right edge. From x0 = 318 to R = 1200 each
    // pane is 292 wide and the last ends at 1198.
    const int w3 = (R - x0 - 5) / 3;
    out.rcPaneRL = CRect(x0, Y + M, x0 + w3, Bs - 1);
    out.rcPaneAP = CRect(x0 + (w3 + 2), Y + M, x0 + (w3 + 2) + w3, Bs - 1);
    out.rcPaneCC = CRect(x0 + 2 * (w3 + 2), Y + M, x0 + 2 * (w3 + 2) + w3, Bs - 1);
    return out;
}

CRect PlaceQCButton(const CRect& infoPanel, int buttonWidth, int buttonHeight, int edge)
{
    const int right = infoPanel.right - edge;
    const int bottom = infoPanel.bottom - edge;
    return CRect(right - buttonWidth, bottom - buttonHeight, right, bottom);
}

// The first match wins. Rotating and writing count only while slices are set; without them they
// fall through to the last text.
UINT StatusLineTextId(std::int32_t volumeState, bool slicesSet, bool twoDScreenOpen)
{
    if (slicesSet && volumeState == VOLUME_STATE_EMPTY)
        return IDS_DECODING_HEADERS;
    if (!slicesSet && volumeState == VOLUME_STATE_EMPTY)
        return twoDScreenOpen ? IDS_IMAGE_DATA_IN_MEMORY : IDS_NO_IMAGE_DATA;
    if (volumeState == VOLUME_STATE_ALLOCATED)
        return IDS_LOADING_IMAGE_DATA;
    if (slicesSet && volumeState == VOLUME_STATE_ROTATING)
        return IDS_ROTATING_VOLUME;
    if (volumeState == VOLUME_STATE_OPENING)
        return IDS_DECODING_VOLUME;
    if (slicesSet && volumeState == VOLUME_STATE_WRITING)
        return IDS_WRITING_VOLUME;
    return IDS_IMAGE_DATA_IN_MEMORY;
}

MemoryGauge ComputeMemoryGauge(const MemoryFigures& f, int stripBottom)
{
    MemoryGauge g;
    const int top = stripBottom - 17;
    const int bottom = stripBottom - 9;
    const double total = f.dTotalPhys + f.dTotalVirtual;
    const double s = total > 0 ? (kGaugeRight - kGaugeLeft) / total : 0.0;
    // Every edge stays inside the gauge, whatever the figures say (free more than total, say).
    auto clampX = [](double x) {
        // Clamped while still a double, since converting a value outside the range of int is
        // undefined.
        return static_cast<int>(std::clamp(std::trunc(x), double(kGaugeLeft), double(kGaugeRight)));
    };
    // Free memory of both kinds meets at this boundary and forms one block. With 16 physical (4
    // free) and 10 virtual (5 free), a unit is 9 pixels: the boundary is 152 and the free block
    // runs from 116 to 197.
    const double xb = kGaugeLeft + f.dTotalPhys * s;
    g.xBoundary = clampX(xb);
    const int freeLeft = clampX(xb - f.dAvailPhys * s);
    const int freeRight = std::max(freeLeft, clampX(xb + f.dAvailVirtual * s));
    g.rcUsedPhys = CRect(kGaugeLeft, top, freeLeft, bottom);
    g.rcFree = CRect(freeLeft, top, freeRight, bottom);
    g.rcUsedVirtual = CRect(freeRight, top, kGaugeRight, bottom);
    g.rcFrame = CRect(kGaugeLeft, stripBottom - 18, kGaugeRight, stripBottom - 8);
    return g;
}

// A blocking computer outranks the update count, and only that caption sets the flag.
DatabaseCaption DatabaseChangedCaption(const QString& blockingComputer, WPARAM wParam, LPARAM lParam)
{
    if (!blockingComputer.isEmpty())
        return {vx::Format(vx::res::LoadString(IDS_STUDY_LIST_BLOCKED), blockingComputer), true};
    if (wParam == 1)
        return {vx::Format(vx::res::LoadString(IDS_STUDY_LIST_UPDATING), static_cast<int>(lParam)), false};
    return {vx::res::LoadString(IDS_STUDY_LIST), false};
}
