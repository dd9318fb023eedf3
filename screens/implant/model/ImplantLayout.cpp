/*
 * Splits the client rectangle into three panes and a grid of section cells, using integer thirds
 * and halves. LayoutImplantPanes places each raw cell by column and row, then rounds it to
 * multiples of 4. The enlarged area is spanned from the rounded cells, so the cell list has to be
 * complete before it is looked up.
 */
#include "screens/implant/model/ImplantLayout.h"

#include <algorithm>

namespace vx::implant {

GridSize GridOfLayout(bool layout7x3, bool layout5x2, bool layout3x1)
{
    if (layout7x3)
        return {7, 3};
    if (layout5x2)
        return {5, 2};
    if (layout3x1)
        return {3, 1};
    return {5, 2};
}

LayoutRect FitCellToMultipleOf4(const LayoutRect& cell, int column)
{
    LayoutRect r = cell;
    // A cell too small for a picture is given the smallest usable size instead of shrinking to nothing.
    if (r.Width() < kMinCellSide)
        r.right = r.left + kMinCellSide;
    if (r.Height() < kMinCellSide)
        r.bottom = r.top + kMinCellSide;
    while (r.Height() % 4 != 0)
        --r.bottom;
    // Even columns grow to the right, odd ones shrink, so that neighbours meet.
    const int step = column % 2 == 0 ? 1 : -1;
    // A width of 130 becomes 132 in column 0 and 128 in column 1. The minimum side is itself a
    // multiple of 4, so shrinking never goes below it.
    while (r.Width() % 4 != 0)
        r.right += step;
    return r;
}

LayoutRect SpanOfCells(const std::vector<LayoutRect>& cells, int first, int last)
{
    if (first < 0 || last < 0 || first >= int(cells.size()) || last >= int(cells.size()))
        return {};
    const LayoutRect& a = cells[std::size_t(first)];
    const LayoutRect& b = cells[std::size_t(last)];
    return {a.left, a.top, b.right, b.bottom};
}

PaneLayout LayoutImplantPanes(const LayoutRect& client, GridSize grid)
{
    PaneLayout p;
    p.client = client;
    p.grid = grid;
    const int third = client.Width() / 3;
    const int half = client.Height() / 2;
    p.pano = {client.left + third, client.top, client.right, client.top + half};
    p.axial = {client.left, client.top, client.left + third, client.top + half};
    p.view3d = {client.left, client.bottom - half, client.left + third, client.bottom};
    // Both grid counts are divisors and must not be 0. Division remainders stay unused at the
    // right and bottom: 667 pixels over 7 columns give 95 each.
    p.cellWidth = (client.right - (client.left + third)) / grid.columns;
    p.cellHeight = (client.bottom - (client.top + half)) / grid.rows;
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            const int x = client.left + third + column * p.cellWidth;
            const int y = client.top + half + row * p.cellHeight;
            p.cells.push_back(FitCellToMultipleOf4({x, y, x + p.cellWidth, y + p.cellHeight}, column));
        }
    }
    // Cells are indexed row by row: in 5 x 2, 0 to 6 covers columns 0 and 1 of both rows; in 7 x
    // 3, 2 to 18 covers columns 2 to 4 of all three.
    if (grid.columns == 5 && grid.rows == 2)
        p.enlarged = SpanOfCells(p.cells, 0, 6);
    else if (grid.columns == 3 && grid.rows == 1)
        p.enlarged = SpanOfCells(p.cells, 1, 1);
    else if (grid.columns == 7 && grid.rows == 3)
        p.enlarged = SpanOfCells(p.cells, 2, 18);
    return p;
}

} // namespace vx::implant
