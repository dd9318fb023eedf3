// The overlays an image element of an Implant report draws over its picture, as lists of lines and texts: the
// cross-sections' marks along the panoramic image, their lines across the arch on the axial image, a cross-section's
// own position, the tick-distance label and the orientation letters. Painting and rendering for print and export
// build the same lists and draw them with one function.
#pragma once

#include "report/model/ReportContainers.h"

#include <QColor>
#include <QLine>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;

namespace vx::report {

// Which positions get a tick (every t-th) and a number (every L-th) for a section spacing in mm: t is the smallest
// whole number with t x spacing >= 1; below 2 mm, L = t x floor(10 / (spacing x t) + 0.5); from 2 mm, L = 5; from
// 10 mm, L = 1. A spacing that is not finite and positive gives t = L = 0: no marks.
struct TickSpacing {
    int t = 0;
    int L = 0;
    bool Valid() const { return t > 0 && L > 0; }
};
TickSpacing GetTickSpacing(double spacing);
// A section's number as its marks show it: section number x spacing, "%2.0f" when L x spacing is whole, else "%2.1f".
QString SectionMarkText(int number, double spacing, int L);

// ---- lists ---------------------------------------------------------------------------------------------------------

struct ReportOverlayLine {
    QLine line;
    QColor colour;
    int width = 1;
    bool dotted = false;
};

struct ReportOverlayText {
    QString text;
    QRect box;               // the measured box on the device
    int fontHeight = 0;      // Arial, pixels
    QColor colour = Qt::white;
    bool opaque = false;     // on its background colour
    QColor background = Qt::black;
    bool shadow = false;     // drawn black, then in its colour one pixel up and left
};

struct ReportOverlayList {
    std::vector<ReportOverlayLine> lines;
    std::vector<ReportOverlayText> texts;
    bool Empty() const { return lines.empty() && texts.empty(); }
};

inline const QColor kOverlayMagenta{255, 0, 255};
inline const QColor kOverlayCyan{0, 255, 255};
inline const QColor kOverlayYellow{255, 255, 0};

// Draws the lines (dotted ones dashed one to one, no antialiasing), then the texts.
void DrawReportOverlays(QPainter& painter, const ReportOverlayList& list);

// ---- where the element is drawn ------------------------------------------------------------------------------------

// The element's rectangle on the device and the part of its picture it shows, so that a picture pixel maps to the
// device exactly as the picture is drawn.
struct OverlayPlacement {
    QRect rect;                 // R
    QRectF source;              // picture pixels shown in R (the whole picture, or the true-size crop)
    double zoom = 1.0;          // z: the page zoom on screen, the render scale when printing or exporting
    double deviceDpi = 96;
    bool printing = false;      // f = 1, and no current-section mark
    int rulerPos = 1;
    double fontFactor = 1.0;    // w: a fitted element narrower than its picture's base width draws smaller texts
    // The size of a text in Arial of a pixel height; null: the font's own measures (a GUI application is needed).
    QSize (*measure)(const QString& text, int height) = nullptr;
};
// The device point of a picture pixel, rounded to the nearest pixel.
QPoint OverlayPoint(const OverlayPlacement& at, double px, double py);

// What the Implant overlays know of the screen and the page.
struct ReportArchNormal {
    double cx = 0, cy = 0;      // the curve sample, axial voxels
    double nx = 0, ny = 0;      // its unit normal, towards the buccal side
};
struct ImplantOverlayInputs {
    std::vector<int> positions;         // each section's curve sample (= panoramic column); negative: off the curve
    double spacingMm = 0;               // between sections
    double voxelSize = 0;               // mm
    int firstSectionNumber = 0;         // the number of section 0
    std::vector<ReportArchNormal> normals;   // the active arch's normal table: record p belongs to sample p, record 0
                                             // holds no sample; its length bounds the records read
    double pictureZoom = 1.0;           // the render zoom of the element's picture
    bool multiImage = false;            // the page holds a multi-image container
    int rangeFirst = 0, rangeLast = 0;  // the page's range, in section numbers
    // The marked section, by its number as the page's range counts (an index divided by the spacing marked another
    // section whenever the spacing was not 1 mm); the marker's "none" marks nothing.
    float sectionPos = float(kNoImageMarker);
};

// The panoramic image's section marks: a tick per section, numbered every L-th, the current section in magenta (on
// screen only) and the range's ends in cyan (with a multi-image container), the tick-distance label, "R" and "L".
ReportOverlayList BuildPanoramicOverlay(const OverlayPlacement& at, const ImplantOverlayInputs& in);
// The axial image's section lines across the arch (each section's own normal record), numbered every L-th, with the
// same colours, then the tick-distance label and "R", "L", "A", "P".
ReportOverlayList BuildAxialOverlay(const OverlayPlacement& at, const ImplantOverlayInputs& in);
// A cross-section element's position, "%2.1f" of the value the screen shows, white on black in the corner away from
// the ruler's label.
ReportOverlayList BuildCrossSectionOverlay(const OverlayPlacement& at, float sectionValue);

} // namespace vx::report
