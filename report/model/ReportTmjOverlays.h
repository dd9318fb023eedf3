// The overlays of a TMJ report's image elements as lists of lines and texts in device pixels: the VOI RL view's scale
// of axial levels (front and back marked, the screen's level dotted across), the condyle views' lines at the page's
// section range with the side's name, and the condyle sections' number and side letter. The element draws the lists
// after its rulers; the MPR overlays share the list types.
#pragma once

#include "report/model/ReportVariableValues.h"

#include <QColor>
#include <QLine>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

#include <array>
#include <vector>

namespace vx::report {

struct ScreenOverlayLine {
    QLine line;
    QColor colour;
    bool dotted = false;
    int width = 1;
};

// A text placed by its anchor: `align` tells which side of its box touches the anchor (left: the box's left edge at
// the anchor's x, right: its right edge, centred otherwise; top, bottom or centred the same way vertically).
struct ScreenOverlayText {
    QString text;
    QPoint anchor;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    QColor colour = Qt::white;
    bool opaque = false;   // on a black box
    int fontHeight = 0;    // pixels, Arial
};

struct ScreenOverlayList {
    std::vector<ScreenOverlayLine> lines;
    std::vector<ScreenOverlayText> texts;
    bool Empty() const { return lines.empty() && texts.empty(); }
};

// The element as the overlays see it, on the device.
struct ScreenOverlayElement {
    QRect rect;                // R
    double zoom = 1.0;         // page zoom on screen, render scale when printing or exporting
    double deviceDpi = 96;
    bool printing = false;     // magenta section marks are left out; sizes use a factor of 1 instead of the zoom
    bool trueSize = false;
    QPointF cropOrigin;        // true size: the picture pixel at R's top left (page pixels at 100 %)
    int pictureWidth = 0;      // true size: the picture's size in page pixels at 100 %
    int pictureHeight = 0;
    int rulerPos = 5;
    int kind = 0;
};

// Device pixels per mm, the factor f (1 in print, else the zoom), a pen width of the zoom (at least 1) and the
// height of a 4-mm label.
double OverlayDotsPerMm(const ScreenOverlayElement& e);
double OverlaySizeFactor(const ScreenOverlayElement& e);
int OverlayPenWidth(const ScreenOverlayElement& e);
int OverlayLetterHeight(const ScreenOverlayElement& e);
// The scales' numbers: 2.5 mm high, so that numbers five slices apart stay apart at the usual 2 mm spacing.
int OverlayNumberHeight(const ScreenOverlayElement& e);
// True size: the device x and y of the picture's top left.
int OverlayPictureLeft(const ScreenOverlayElement& e);
int OverlayPictureTop(const ScreenOverlayElement& e);

inline constexpr int kTmjVoiRlKind = 1;
inline constexpr int kTmjRightCondyleKind = 2;
inline constexpr int kTmjLeftCondyleKind = 3;
inline constexpr int kTmjFirstSectionKind = 4;
inline constexpr int kTmjLastRightSectionKind = 12;
inline constexpr int kTmjLastSectionKind = 21;
inline constexpr int kCondyleSectionsPerSide = 9;
inline constexpr int kCondyleMiddleSection = 5;

// What the TMJ overlays read of the launcher and the page.
struct TmjOverlayInputs {
    double heightMm = 0.0;          // the volume's height
    double levelSpacingMm = 0.0;    // between axial levels
    int levelMultiplier = 1;
    int levelDivisor = 1;
    int currentLevelNumerator = 0;  // the current level is this / the divisor (counted from 1)
    double voxelSize = 0.0;
    std::array<double, 2> sectionSpacingMm{};   // right, left
    std::array<double, 2> sectionCount{};       // the middle section's position along the view, in samples
    std::array<double, 2> sectionExtentMm{};    // the view's extent along its line
    std::array<int, 2> rangeFirst{};            // the page's range per condyle, sections 1..9
    std::array<int, 2> rangeLast{};
    bool hasMultiImage = false;
    double sectionPos = -1.0;       // the section another element of the page shows (1..9), below 1 none
    int sectionIndex = 0;           // a section element's own number
};

// The launcher's TMJ values as the overlays take them: the height is the slices' extent, one level per slice (the
// voxel size apart, multiplier and divisor 1, the current level the screen's level counted from 1), and per condyle
// the section spacing, the control's position in samples and the view's extent.
TmjOverlayInputs TmjOverlayInputsFrom(const ReportScreenContext& context, double voxelSize);

// The overlay of a TMJ element's kind (nothing for the axial view, the panoramic view or a kind outside the table).
// A spacing, extent, voxel size, multiplier or divisor of 0 or less draws no scale and no lines.
ScreenOverlayList BuildTmjOverlay(const ScreenOverlayElement& e, const TmjOverlayInputs& in);

// The side letter of a condyle section kind: "R" for the right sections, "L" for the left; empty for other kinds.
QString TmjSectionSideLetter(int kind);

} // namespace vx::report
