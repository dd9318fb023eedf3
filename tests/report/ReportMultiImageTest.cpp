// The multi-image container's arithmetic and its cells' drawing: grids, layout, the printed cells closing up, range
// sizes and placement with their limits, the re-validation of stored ranges, the Implant steering plan, the cells'
// anchors, labels and rulers.
#include "report/model/ReportMultiImage.h"

#include <gtest/gtest.h>

#include <QImage>


namespace {

using namespace vx::report;

ReportPicture Solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return PictureFromRender(image.constBits(), w, h, 4, 1.0);
}

TEST(ReportMultiImage, GapsAndGridsOfTheSectionLayouts)
{
    EXPECT_EQ(CellGap(1.0f), 5);
    EXPECT_EQ(CellGap(1.5f), 7);
    EXPECT_EQ(CellGap(0.4f), 2);
    EXPECT_EQ(GridForSections(3), (GridShape{1, 3}));
    EXPECT_EQ(GridForSections(10), (GridShape{2, 5}));
    EXPECT_EQ(GridForSections(21), (GridShape{3, 7}));
    EXPECT_EQ(GridForSections(0), (GridShape{1, 1}));
    EXPECT_EQ(GridForSections(9), (GridShape{2, 7}));
    // One row of fewer pictures shrinks its columns; more rows keep them.
    EXPECT_EQ(ShrinkOneRow({1, 5}, 3), (GridShape{1, 3}));
    EXPECT_EQ(ShrinkOneRow({2, 5}, 3), (GridShape{2, 5}));
}

TEST(ReportMultiImage, CellsAreLaidOutRowByRowBelowTheTallestCell)
{
    const std::vector<QSize> sizes{{10, 20}, {30, 40}, {10, 10}, {5, 5}};
    const CellGridLayout layout = LayoutCellGrid(sizes, 3, 5);
    ASSERT_EQ(layout.cells.size(), 4u);
    EXPECT_EQ(layout.cells[1], QRect(15, 0, 30, 40));
    EXPECT_EQ(layout.cells[2], QRect(50, 0, 10, 10));
    EXPECT_EQ(layout.cells[3], QRect(0, 45, 5, 5));
    EXPECT_EQ(layout.width, 60);
    EXPECT_EQ(layout.height, 50);
}

TEST(ReportMultiImage, PrintedCellsCloseUpInReadingOrder)
{
    // 2 x 5 with cells 1, 3 and 4 left out: 7 printed cells in two rows, each taking the place j cells before it.
    std::vector<bool> print(10, true);
    print[1] = print[3] = print[4] = false;
    const PrintPlan plan = PlanPrintedCells(print, 5, 2, 2 * 40 + 5, 40, 5);
    ASSERT_EQ(plan.cells.size(), 7u);
    EXPECT_EQ(plan.cells[0].place, 0);
    EXPECT_EQ(plan.cells[1].cell, 2);
    EXPECT_EQ(plan.cells[1].place, 1);
    EXPECT_EQ(plan.cells[2].cell, 5);
    EXPECT_EQ(plan.cells[2].place, 2);
    EXPECT_EQ(plan.rowsUsed, 2);
    EXPECT_EQ(plan.blackHeight, 85);
    // Five left out: one row used, the black ends at its bottom.
    print.assign(10, true);
    for (int k : {0, 2, 4, 6, 8})
        print[std::size_t(k)] = false;
    const PrintPlan one = PlanPrintedCells(print, 5, 2, 85, 40, 5);
    EXPECT_EQ(one.rowsUsed, 1);
    EXPECT_EQ(one.blackHeight, 40);
    EXPECT_EQ(one.cells.back().place, 4);
}

TEST(ReportMultiImage, RangeCellSizesAndAnEmptyFirstPicture)
{
    RangeCellInputs in;
    in.pictureWidth = 200;
    in.pictureHeight = 100;
    in.voxelMm = 0.2;
    in.dpi = 96;
    in.freeWidth = 768;
    in.freeHeight = 1008;
    in.perRow = 5;
    RangeCellSize s = ComputeRangeCellSize(in);
    ASSERT_TRUE(s.ok);
    EXPECT_DOUBLE_EQ(s.width, (768 - (20.0 + 20)) / 5);
    EXPECT_DOUBLE_EQ(s.height, s.width / 2);
    EXPECT_DOUBLE_EQ(s.keyZoom, 1.0);
    in.lifeSize = true;
    s = ComputeRangeCellSize(in);
    EXPECT_NEAR(s.trueWidth, 96 * 200 * 0.2 / 25.4, 1e-9);
    EXPECT_NEAR(s.keyZoom, s.trueWidth / 200, 1e-12);
    EXPECT_NEAR(s.height, 96 * 100 * 0.2 / 25.4, 1e-9);
    // No picture: nothing to divide by.
    for (auto [w, h] : {std::pair{0, 100}, {200, 0}, {-1, -1}}) {
        in.pictureWidth = w;
        in.pictureHeight = h;
        EXPECT_FALSE(ComputeRangeCellSize(in).ok);
    }
}

TEST(ReportMultiImage, RangePlacementKeepsAContainerWithin200Cells)
{
    RangePlacementInputs in;
    in.pictures = 30;
    in.perRow = 5;
    in.cellHeight = 195;
    in.y = 100;
    in.bottomLimit = 1032;
    in.lowestBottomAbove = 1032;
    in.freeHeight = 1008;
    RangePlacement p = PlaceRange(in);
    EXPECT_EQ(p.rowsHere, 4);   // (1032 - 100) / 200
    EXPECT_EQ(p.picturesHere, 20);
    EXPECT_EQ(p.picturesLeft, 10);
    EXPECT_EQ(p.rowsPerNewPage, 5);
    // Tiny cells: 1000 pictures at 20 a row would fit 50 rows, but a container stops at 200 cells.
    in.pictures = 1000;
    in.perRow = 20;
    in.cellHeight = 1;
    p = PlaceRange(in);
    EXPECT_EQ(p.picturesHere, 200);
    EXPECT_EQ(p.rowsPerNewPage, 10);
    // A cell taller than an empty page: no row fits there.
    in.pictures = 3;
    in.perRow = 1;
    in.cellHeight = 2000;
    p = PlaceRange(in);
    EXPECT_EQ(p.rowsHere, 0);
    EXPECT_EQ(p.rowsPerNewPage, 0);
}

TEST(ReportMultiImage, RangesSplitOverPagesStopAtFifty)
{
    RangeChunks c = SplitRangeOverPages(23, 5, 2, 1);
    ASSERT_EQ(c.chunks.size(), 3u);
    EXPECT_EQ(c.chunks[2].offset, 20);
    EXPECT_EQ(c.chunks[2].pictures, 3);
    EXPECT_EQ(c.chunks[2].rows, 1);
    EXPECT_FALSE(c.stoppedAtLimit);
    c = SplitRangeOverPages(1000, 1, 4, 1);
    EXPECT_EQ(c.chunks.size(), 49u);
    EXPECT_TRUE(c.stoppedAtLimit);
    EXPECT_TRUE(SplitRangeOverPages(10, 5, 0, 1).chunks.empty());
}

TEST(ReportMultiImage, StoredRangesAreRevalidated)
{
    // Inside the range with the same spacing: kept.
    float f = -3, l = 4;
    RevalidateImplantRange(f, l, 1.0f, 1.0, -10, 10, false);
    EXPECT_EQ(f, -3);
    EXPECT_EQ(l, 4);
    // Refresh: spacing 1 -> 2 halves the first; a last past the end slides back keeping the length.
    f = 4;
    l = 12;
    RevalidateImplantRange(f, l, 1.0f, 2.0, -10, 10, false);
    EXPECT_EQ(f, 2);
    EXPECT_EQ(l, 10);
    // Loading: a first below the lowest becomes lowest + 1.
    f = -20;
    l = -15;
    RevalidateImplantRange(f, l, 1.0f, 1.0, -10, 10, true);
    EXPECT_EQ(f, -9);
    EXPECT_EQ(l, -4);
    // MPR: 200 slices stored, 400 now, doubles the first; the length stays; m = 400 x 0.25 / 0.5 = 200.
    f = 10;
    l = 40;
    RevalidateMprRange(f, l, 200, 400, 0.25, 0.5);
    EXPECT_EQ(f, 20);
    EXPECT_EQ(l, 50);
    f = 150;
    l = 190;
    RevalidateMprRange(f, l, 200, 400, 0.25, 0.5);
    EXPECT_EQ(l, 200);
    EXPECT_EQ(f, 160);
    // A stored axis of 0 cannot scale: kept as stored and clamped to the axis now.
    f = 10;
    l = 40;
    RevalidateMprRange(f, l, 0, 400, 0.25, 0.5);
    EXPECT_EQ(f, 10);
    EXPECT_EQ(l, 40);
    f = 190;
    l = 250;
    RevalidateMprRange(f, l, 0, 400, 0.25, 0.5);
    EXPECT_EQ(l, 200);
    EXPECT_EQ(f, 140);
    EXPECT_EQ(MprSliceStep(0.5, 0.25), 2);
    EXPECT_EQ(MprSliceStep(0.1, 0.25), 1);
    EXPECT_EQ(MprSliceStep(1.0, 0.0), 1);
    EXPECT_EQ(MprViewAxis(0, 400, 512, 300), 399);
    EXPECT_EQ(MprViewAxis(2, 400, 512, 300), 300);
}

TEST(ReportMultiImage, ImplantSteeringInGroupsOfTheWindows)
{
    // 30 cells, 10 windows, first -5 with the arch front at entry 40: centres at 40, 50, 60.
    const auto groups = PlanImplantFetch(30, 10, -5, 40, 100);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].entry, 40);
    EXPECT_EQ(groups[2].entry, 60);
    EXPECT_EQ(groups[2].firstCell, 20);
    EXPECT_EQ(groups[2].cells, 10);
    // A last group of fewer cells; an entry outside the positions is not steered to.
    const auto short_ = PlanImplantFetch(12, 10, 80, 10, 100);
    ASSERT_EQ(short_.size(), 2u);
    EXPECT_EQ(short_[0].entry, 95);
    EXPECT_EQ(short_[1].entry, -1);
    EXPECT_EQ(short_[1].cells, 2);
}

TEST(ReportMultiImage, CellAnchorsNumbersAndLabels)
{
    const ReportPicture picture = Solid(100, 50, qRgb(0, 0, 200));
    ReportCellView v;
    v.picture = &picture;
    v.lifeSize = true;
    v.baseWidth = 60;
    v.baseHeight = 80;
    v.clip = {7, -3, 67, 77};
    struct Case {
        int anchor;
        QPointF origin;
    };
    // The cell is wider than none of the picture but taller: negative y origins.
    for (const Case& c : {Case{0, {0, 0}}, Case{1, {20, 0}}, Case{4, {40, -30}}, Case{8, {20, -15}},
                          Case{6, {0, -30}}, Case{9, {7, -3}}}) {
        v.anchor = c.anchor;
        EXPECT_EQ(CellSourceRect(v).topLeft(), c.origin) << c.anchor;
    }
    v.lifeSize = false;
    EXPECT_EQ(CellSourceRect(v), QRectF(0, 0, 100, 50));

    for (auto [ruler, corner] : {std::pair{0, 2}, {1, 3}, {2, 0}, {3, 1}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 0},
                                 {9, 0}})
        EXPECT_EQ(CellNumberCorner(ruler), corner) << ruler;
    EXPECT_EQ(CellNumberText(12.75f, kReportTmj), QStringLiteral("12"));
    EXPECT_EQ(CellNumberText(-2.5f, kReportImplant), QStringLiteral("-2.50"));
    EXPECT_EQ(CellNumberText(123456789.0f, kReportImplant).size(), 9);
    // MPR sagittal: P and A at the sides; the axial view on any screen: A and P at the top and bottom.
    v.screenCode = kReportMpr;
    v.view = 1;
    auto labels = CellLabels(v);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].text, QStringLiteral("P"));
    EXPECT_EQ(labels[1].edge, 2);
    v.screenCode = kReportTmj;
    v.view = 0;
    labels = CellLabels(v);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].text, QStringLiteral("A"));
    EXPECT_EQ(labels[0].edge, 3);
}

} // namespace
