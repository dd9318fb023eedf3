// The range a user picks on an image element of a report with two clicks (or a drag): on an Implant report the
// stretch of cross-sections from the panoramic image, on an MPR report the slices of one direction from an axial,
// sagittal or coronal image. Only the arithmetic lives here; the element keeps the clicks.
#pragma once

#include "report/model/ReportMprOverlays.h"

#include <optional>

namespace vx::report {

// The panoramic image's sections along x: the mark of section number `firstMark` lies at `origin` (element pixels)
// and the next ones follow every `step` pixels.
struct ImplantRangeGeometry {
    double origin = 0;
    double step = 0;
    int firstMark = 0;
    int firstSectionNumber = 0;   // subtracted from the numbers to give the page's range
};
struct ImplantRange {
    int firstNo = 0, lastNo = 0;   // the numbers as the screen labels the sections
    int first = 0, last = 0;       // less the first section number: the page's range
};
// The sections nearest to two clicks (in either order), rounding halves away from zero; nothing for a step that is
// not finite and positive.
std::optional<ImplantRange> SelectImplantRange(int x1, int x2, const ImplantRangeGeometry& g);

// The MPR views (image kinds) and the page's slice directions.
enum MprView : int { kMprAxialView = 0, kMprSagittalView = 1, kMprCoronalView = 2 };

// The scales of an MPR element: slices across (left to right, or from the right edge for the sagittal view) and
// down, in element pixels per slice, from the origin.
struct MprRangeGeometry {
    int view = kMprAxialView;
    double originX = 0, originY = 0;   // the sagittal view's across scale starts at its right edge
    double stepAcross = 0, stepDown = 0;
};
// The scales of a fitted element of w x h: the view's two directions' slice counts, (int)(extent / spacing), over its
// width and height. The extents are the volume's width (columns), depth (rows) and height (slices) in mm; the
// spacings the page's axial, sagittal and coronal slice spacings. Nothing when a spacing or a count is 0 or less.
std::optional<MprRangeGeometry> FittedMprGeometry(int view, int w, int h, const double extentMm[3],
                                                  const double spacingMm[3]);
struct MprRange {
    int direction = kMprAxial;
    int first = 0, last = 0;
};
// A drag (in either direction) of the view: at least as tall as wide picks the direction down the view (axial view:
// coronal; sagittal and coronal views: axial), otherwise the one across (axial and coronal views: sagittal; the
// sagittal view: coronal, counted from its right edge). Nothing for a step that is not finite and positive.
std::optional<MprRange> SelectMprRange(int x1, int y1, int x2, int y2, const MprRangeGeometry& g);

} // namespace vx::report
