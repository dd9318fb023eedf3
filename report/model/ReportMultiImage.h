// The multi-image container below its windows: the grid of a layout, the cells laid out row by row, the sizes of a
// range's cells and how many rows of them fit, ranges split over new pages, the re-validation of stored ranges, the
// plan of the Implant screen's steering, the printed cells closing up, and the one drawing of a cell (picture at its
// anchor, selection frame, labels and rulers) that painting and printing share.
#pragma once

#include "report/model/ReportImage.h"
#include "report/model/ReportRecords.h"

#include <QRect>
#include <QString>

#include <vector>

class QPainter;

namespace vx::report {

// A container's grid holds at most this many cells; a larger range continues as further containers.
inline constexpr int kMaxContainerCells = kMaxMultiImageCells;
// Range filling adds pages only while the report has fewer than this many.
inline constexpr int kMaxRangePages = 50;

// The gap between cells in page pixels: (int)(5 x zoom).
int CellGap(float zoom);

struct GridShape {
    int rows = 1;
    int columns = 1;
    bool operator==(const GridShape&) const = default;
};
// The grid that shows the Implant screen's cross-section windows: 3 -> 1 x 3, 10 -> 2 x 5, 21 -> 3 x 7; any other
// count (0 without a layout) rows of up to 7, at least one cell.
GridShape GridForSections(int sections);
// A one-row grid of fewer cells than columns shrinks its columns to the cell count.
GridShape ShrinkOneRow(GridShape grid, int cells);

// Cells laid out row-major from (0, 0): each at its own size, `gap` between neighbours, the next row below the
// previous row's tallest cell. The container's size is the widest row and the rows' total, less one gap each.
struct CellGridLayout {
    std::vector<QRect> cells;
    int width = 0;
    int height = 0;
};
CellGridLayout LayoutCellGrid(const std::vector<QSize>& sizes, int columns, int gap);

// Printing with some cells left out: the printed cells take the places of the cells before them in reading order.
struct PrintedCell {
    int cell = 0;       // the cell drawn
    int place = 0;      // the cell whose rectangle it takes
};
struct PrintPlan {
    std::vector<PrintedCell> cells;
    int rowsUsed = 0;
    int blackHeight = 0;   // the container's height less the rows no printed cell uses
};
PrintPlan PlanPrintedCells(const std::vector<bool>& print, int columns, int rows, int containerHeight,
                           int cell0Height, int gap);

// The cell size of a new range or of the visible cross-sections, from the first picture (B x C).
struct RangeCellInputs {
    int pictureWidth = 0, pictureHeight = 0;
    double voxelMm = 0;
    int dpi = 96;
    float zoom = 1.0f;
    double freeWidth = 0, freeHeight = 0;   // the page less its margins, page pixels
    int perRow = 1;
    bool lifeSize = false;
};
struct RangeCellSize {
    bool ok = false;          // false without a picture (or a free width too small for one cell)
    double width = 0, height = 0;
    double trueWidth = 0;     // E: the picture's physical width in pixels at 100 %
    double keyZoom = 1.0;
};
RangeCellSize ComputeRangeCellSize(const RangeCellInputs& in);

// Where a new range goes on its page and how many rows stay there.
struct RangePlacementInputs {
    int pictures = 0, perRow = 1;
    double cellHeight = 0;
    int y = 0;
    int bottomLimit = 0;           // (int)(page height - bottom margin)
    int lowestBottomAbove = 0;     // the page's lowest container bottom above y
    double freeHeight = 0;
    float zoom = 1.0f;
};
struct RangePlacement {
    int top = 0;
    int rowsHere = 0;              // 0: nothing on this page
    int picturesHere = 0;
    int rowsPerNewPage = 0;        // S; 0 with pictures left: "Image height is taller than page height"
    int picturesLeft = 0;
};
RangePlacement PlaceRange(const RangePlacementInputs& in);

// The containers of a range continued on new pages: each new page holds up to `rowsPerPage` rows (and at most 200
// cells); filling stops when the report reaches 50 pages.
struct RangeChunk {
    int offset = 0;   // pictures before it
    int pictures = 0;
    int rows = 0;
};
struct RangeChunks {
    std::vector<RangeChunk> chunks;
    bool stoppedAtLimit = false;
};
RangeChunks SplitRangeOverPages(int pictures, int perRow, int rowsPerPage, int pagesNow);

// A stored Implant range against the screen's range [lowest, highest] and spacing. `onLoad`: a template's rule (a
// first below lowest becomes lowest + 1, a last past highest becomes highest - 1); otherwise Refresh's.
void RevalidateImplantRange(float& first, float& last, float storedSpacing, double spacing, int lowest, int highest,
                            bool onLoad);
// A stored MPR range against the study's axis now: rescaled by current / stored axis and kept inside 1..m,
// m = (int)(current axis x voxel / spacing). A stored axis of 0 or less keeps the range as stored, clamped.
void RevalidateMprRange(float& first, float& last, int storedAxis, int currentAxis, double voxelMm, double spacing);
// The MPR view's axis in the study: view 0 the slices less one, 1 the columns, 2 the rows.
int MprViewAxis(int view, int slices, int columns, int rows);
// The slice step of an MPR range: (int)(spacing / voxel), at least 1.
int MprSliceStep(double spacing, double voxelMm);

// The Implant screen steered for a range: groups of k cells, each centred on an entry of the section positions.
struct ImplantFetchGroup {
    int entry = -1;          // the index into the positions; -1 when it lies outside them (the cells stay black)
    int firstCell = 0;
    int cells = 0;
};
std::vector<ImplantFetchGroup> PlanImplantFetch(int cellCount, int windows, int first, int archFront,
                                                int positionCount);

// ---- one cell's drawing ---------------------------------------------------------------------------------------------

struct ReportCellView {
    const ReportPicture* picture = nullptr;
    bool lifeSize = false;
    int anchor = kAnchorClip;
    ReportRect clip;                      // picture pixels
    double baseWidth = 0, baseHeight = 0; // the cell at zoom 1.0
    int ruler = 1;
    double trueWidth = 0;                 // the container's true-size width (fitted rulers)
    int frameDpi = 96;
    float number = 0;
    int screenCode = kReportImplant;
    int view = -1;                        // the container's MPR view
    bool selected = false;
};

// The corner of the number by ruler position: 0 top left, 1 top right, 2 bottom right, 3 bottom left.
int CellNumberCorner(int ruler);
// "%d" of the truncated number on the TMJ screen, else "%3.2f"; at most 9 characters.
QString CellNumberText(float number, int screenCode);
// The picture's part a cell shows: at life size a zoom-1.0 window at the anchor's origin (negative where the picture
// is smaller than the cell), else the whole picture.
QRectF CellSourceRect(const ReportCellView& view);

struct CellLabel {
    QString text;
    int corner = -1;        // the number: its corner; letters: -1
    int edge = 0;           // letters: 1 left, 2 right, 3 top, 4 bottom
};
// The labels of a cell: the MPR side letters, the axial view's "A" and "P", the number.
std::vector<CellLabel> CellLabels(const ReportCellView& view);

// Draws a cell into `target` at `scale` (the page zoom on screen, the print scale else): the picture (black where
// it has none), the selection frame, the labels and the rulers through the image element's ruler list.
void DrawReportCell(QPainter& painter, const QRect& target, const ReportCellView& view, double scale,
                    double deviceDpi, bool printing);
// The rulers of a cell (the image element's rulers over the cell's view).
ReportRulerList CellRulers(const QRect& target, const ReportCellView& view, double scale, double deviceDpi,
                           bool printing);

} // namespace vx::report
