// The overlay of an MPR report's axial, sagittal and coronal image elements as lists of lines and texts in device
// pixels: a slice scale of one of the other two directions along the width and of the other along the height, the
// page's range of each direction dotted across, the highlighted direction's shown slice, and the view's letters.
#pragma once

#include "report/model/ReportTmjOverlays.h"

#include <array>

namespace vx::report {

// The slice directions in the page's order of its ranges.
enum MprDirection : int { kMprAxial = 0, kMprSagittal = 1, kMprCoronal = 2 };

struct MprOverlayInputs {
    // The volume's extent along each direction in mm: axial over the height (slices), sagittal over the width
    // (columns), coronal over the depth (rows).
    std::array<double, 3> extentMm{};
    // The page's ranges (slices counted from 1) and slice spacings.
    std::array<int, 3> first{};
    std::array<int, 3> last{};
    std::array<double, 3> spacingMm{};
    int highlight = -1;          // the direction a selected multi-image container shows, -1 none
    double sectionPos = -1.0;    // its shown slice
};

// The slices of a direction: (int)(extent / spacing); 0 for a spacing or extent of 0 or less (no scale).
int MprSliceCount(double extentMm, double spacingMm);

// The overlay of an MPR element's kind (0 axial, 1 sagittal, 2 coronal; the panoramic view and other kinds get
// nothing).
ScreenOverlayList BuildMprOverlay(const ScreenOverlayElement& e, const MprOverlayInputs& in);

// The orientation letters of an MPR view on R, white on black: "R" and "L" (axial, coronal) or "P" and "A"
// (sagittal) vertically centred at the left and right edges on the MPR screen (code 4), and for the axial view "A"
// and "P" centred at the top and bottom on every screen. The image elements and the multi-image cells share them.
void AddMprViewLetters(ScreenOverlayList& out, const QRect& r, int view, int screenCode, int fontHeight);

} // namespace vx::report
