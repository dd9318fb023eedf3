// The pictures of the Preview screen, made off-screen from plain inputs so that the main window's paint only copies
// them and a direct call (rendering by image key, reports, tests) gives the same picture without a visible window:
//  - the 256-entry grey table and the window/level conversion of a pane's 16-bit image into its display bitmap;
//  - the fit zoom, the drawn size (multiples of 4, 16 for the Zavrin panoramic) and the centring of a picture;
//  - a pane's picture: black, the image centred (its zoomed copy 1:1 or the natural bitmap stretched nearest), then
//    its overlays: arch slice lines, arch curves with their control points, the reference line, the rotation grid
//    and the Zavrin brand mark; or the pane's progress text while its image is missing;
//  - the study information panel: its rows in order, labels right-aligned before their values, the "QC Frames"
//    button's rectangle left untouched.
// Pictures are QImage::Format_RGB32 (bytes blue, green, red, unused).
#pragma once

#include "platform/WinTypes.h"
#include "screens/pipeline/model/PaneDisplay.h"
#include "volume/study/ViewWindowLevel.h"

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

namespace vx::preview {

// Shared with the other screens' panes.
using vx::pipeline::kNoPresetValue;
using vx::pipeline::kMinZoom;
using vx::pipeline::UsableWindowLevel;
using vx::pipeline::DisplayBitmap;
using vx::pipeline::FitZoom;
using vx::pipeline::RoundUpToMultiple;
using vx::pipeline::DrawnSize;
using vx::pipeline::SliceStretch;

// The display bitmaps' pixel size for a screen of `screenBytes` bytes per pixel: 3 on a 24-bit screen, else 4.
inline int DisplayPixelBytes(int screenBytes)
{
    return screenBytes == 3 ? 3 : 4;
}

// The identity ramp: entry i holds i.
void FillLookupTable(BYTE table[256]);

// Converts width x height samples into `display` through the window/level rule and `lookupTable` (null: identity).
// The bitmap is made to the image's size first when it has another size (a changed study), so every pixel, the last
// included, is written and nothing beyond the bitmap. FALSE (display untouched) without samples or with a bad size.
bool ConvertPaneImage(const short* samples, int width, int height, DisplayBitmap& display, int bytesPerPixel,
                      WindowLevelPair pair, const BYTE* lookupTable);

// The pane rectangle of a pane window's rectangle: shrunk by one pixel on every side.
QRect PaneRectFromWindow(const QRect& windowRect);
// Where a picture of `drawn` size is drawn centred in a pane of `pane` size (integer halves).
QRect CentredImageRect(const QSize& pane, const QSize& drawn);

// The pane's overlays, each drawn only when given.
struct ArchSliceOverlay {            // AP and RL panes: horizontal lines at the arch slices
    int mandibleSlice = -1;          // below 0: no line
    int maxillaSlice = -1;
    bool mandible = true;            // the current jaw is the mandible (its line solid, the other dotted)
};
struct ArchCurveOverlay {            // CC pane
    std::vector<QPointF> mandibleCurve;   // sampled curves, image coordinates
    std::vector<QPointF> maxillaCurve;
    std::vector<QPointF> controlPoints;   // control points of the current jaw
    bool mandible = true;
};
struct ReferenceLineOverlay {
    bool show = false;
    QPointF start, end;              // already projected by the pane, image coordinates
};

struct PaneComposeInputs {
    QSize paneSize;                  // the pane rectangle's size
    // The picture: the bitmap to draw and the zoom. With `zoomedCopy` the bitmap is the zoomed copy drawn at its own
    // size, else the natural bitmap stretched to the drawn size.
    const DisplayBitmap* bitmap = nullptr;
    bool zoomedCopy = false;
    double zoom = -1.0;              // below 0.1: fitted here from the natural size
    int naturalWidth = 0;            // the natural image's size (fit and stretch)
    int naturalHeight = 0;
    int sizeMultiple = 4;            // 16 for the Zavrin panoramic
    double stretchY = 1.0;           // rows drawn this much taller than columns are wide (SliceStretch): the zoom is
                                     // the horizontal one, the overlays' rows go by zoom x stretchY
    // Instead of a picture: the progress text on black (showProgress), or nothing but black and the reference line
    // (no bitmap).
    bool showProgress = false;
    QString progressText;
    // Overlays.
    bool rotationGrid = false;       // the rotation drag on this pane: only the grid is drawn
    const ArchSliceOverlay* archSlices = nullptr;
    const ArchCurveOverlay* archCurves = nullptr;
    ReferenceLineOverlay referenceLine;
    const QImage* zavrinMark = nullptr;   // drawn ORed at the image's left + 10 and vertical centre - 20
};

struct PaneComposeResult {
    QImage picture;                  // paneSize, Format_RGB32
    double zoom = -1.0;              // the zoom used (the fit zoom when the input asked for fitting)
    double zoomY = -1.0;             // the zoom down the picture: zoom x stretchY
    QSize drawnSize;                 // the picture's drawn size (0 x 0 when none was drawn)
    QRect imageRect;                 // where it was drawn in the pane
    std::vector<QPoint> controlPoints;   // where the control points' squares were drawn, pane coordinates
};

// The picture of one pane; FALSE only when the picture itself cannot be made (an empty pane or no memory). A picture
// of the pane's size already in `out` is drawn over, not made anew.
bool ComposePane(const PaneComposeInputs& in, PaneComposeResult& out);

// An image coordinate in the pane: origin + trunc(zoom x c).
int ToPane(double c, double zoom, int origin);

// The study information panel.
struct InfoPanelInputs {
    QSize panelSize;
    QRect qcButton;                  // the "QC Frames" button, panel coordinates; left untouched
    bool studyInfoReady = false;
    bool loading = false;            // a study load was asked for: "Please wait..." until the information is there
    QString patientName;             // already "given family"
    QString patientId;
    QString birthDate;
    QString examinationDate;
    int slices = 0;
    int columns = 0;
    int rows = 0;
    double voxelX = 0, voxelY = 0, voxelZ = 0;
    QString acquisitionSystem;
    double optionalValue1 = -9999.0; // "Mf:", shown only when not -9999
    double optionalValue2 = -9999.0; // "Bd:"
};

struct InfoPanelRow {
    int row = 0;
    QString label;
    QString value;
};

// The rows in order, with their row numbers.
std::vector<InfoPanelRow> BuildInfoPanelRows(const InfoPanelInputs& in);

struct InfoPanelLayout {
    QRect label;                     // where the label is drawn (right-aligned in it)
    QRect value;                     // where the value is drawn (left-aligned)
};
// The placement of one row: widths of the label column and the value, the text height and the panel's
// width.
InfoPanelLayout LayoutInfoPanelRow(int row, int labelColumnWidth, int valueWidth, int textHeight,
                                   int panelWidth);

// Draws the panel into `target` (its size is the panel's): black with the rows, or black with "Please wait..."
// while loading, or black. The button's rectangle keeps what `target` held there.
void ComposeInfoPanel(const InfoPanelInputs& in, QImage& target);

// The hidden-study-list notice: black over `area` shrunk by one pixel, the two lines centred horizontally, the first
// ending at the vertical centre, the second starting one text height below it.
void ComposeHiddenListNotice(QImage& target, const QRect& area);

} // namespace vx::preview
