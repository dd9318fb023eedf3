// Where the Implant screen puts its panes and its grid of cross-section cells. The screen covers the main window's
// client area down to its bottom bar (less 3 pixels); the axial pane takes the upper left third, the panoramic pane
// the upper right two thirds, the 3D pane the lower left third and the cells share the lower right two thirds in a
// 7 x 3, 5 x 2 or 3 x 1 grid. Cells are sized to a multiple of 4 pixels (their pictures are zoomed in steps of 4)
// and never below 16 x 16 pixels.
#pragma once

#include "screens/pipeline/model/PaneDisplay.h"

#include <vector>

namespace vx::implant {

// Shared with the other screens' panes.
using vx::pipeline::LayoutRect;
using vx::pipeline::ImplantScreenRect;

struct GridSize {
    int columns = 5;
    int rows = 2;
    int Count() const { return columns * rows; }
};

// The grid of the first layout flag set, in the order 7 x 3, 5 x 2, 3 x 1 (5 x 2 when none is set).
GridSize GridOfLayout(bool layout7x3, bool layout5x2, bool layout3x1);

// The smallest cell side.
constexpr int kMinCellSide = 16;

// A cell as placed: its rectangle in the screen's client coordinates after the shrink to multiples of 4.
LayoutRect FitCellToMultipleOf4(const LayoutRect& cell, int column);

struct PaneLayout {
    LayoutRect client;
    LayoutRect pano;   // control 5419
    LayoutRect axial;  // control 5418
    LayoutRect view3d; // control 5417
    GridSize grid;
    int cellWidth = 0, cellHeight = 0;
    std::vector<LayoutRect> cells; // row by row, after the shrink
    LayoutRect enlarged;           // where the centre cell is shown enlarged (empty when the grid has no such place)
};

// The panes and cells of a screen whose client rectangle is `client`.
PaneLayout LayoutImplantPanes(const LayoutRect& client, GridSize grid);

// The rectangle covering cells `first` to `last` (top-left of the first, bottom-right of the last).
LayoutRect SpanOfCells(const std::vector<LayoutRect>& cells, int first, int last);

} // namespace vx::implant
