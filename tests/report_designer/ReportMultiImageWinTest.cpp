// Multi-image containers on pages of the report frame, as a user works them: the visible cross-sections and ranges
// added through Add Image, their grids, the keys their cells are rendered from and the steering of the screens, the
// overflow onto new pages, cell selection by keys and clicks, moves against the margins, Select To Print and the
// printed cells closing up, paste and templates.
#include "report/designer/ReportCSImageWin.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportImagePropDlg.h"
#include "report/designer/ReportImageWin.h"
#include "report/designer/ReportMultiImageWin.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace vx::report;

// Pictures of 200 x 100 whose red byte is the key's index; the Implant screen of `sections` windows over 100
// section positions 10 samples apart with the arch front at entry 50; an MPR screen's slice.
class SteeredSource final : public IReportPictureSource {
public:
    ReportPicture RenderKey(const QString& key) override
    {
        keys << key;
        centresAtRender.push_back(centre);
        if (refuse)
            return {};
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(qRgb(key.mid(3, 3).toInt() % 256, 40, 90));
        return PictureFromRender(image.constBits(), 200, 100, 4, 1.0);
    }
    double VoxelSizeMm() const override { return 0.25; }
    double ViewTrueWidth(TrueWidthFrom) const override { return 0.0; }
    int ImplantSectionCount() const override { return sections; }
    double ImplantSectionSpacing() const override { return 1.0; }
    ImplantReportContext ImplantContext() const override
    {
        ImplantReportContext c;
        c.n = sections;
        c.spacingMm = 1.0;
        for (int k = 0; k < 100; ++k)
            c.positions.push_back(10 * k);
        c.archFrontIndex = 50;
        c.firstRelative = -(sections / 2);
        c.lastRelative = c.firstRelative + sections - 1;
        c.rangeStart = 0;
        c.rangeEnd = 99;
        return c;
    }
    int CentreImplantOn(int position) override
    {
        const int previous = centre;
        centre = position;
        centreMoves.push_back(position);
        return previous;
    }
    int MoveMprSlice(int /*view*/, int s) override
    {
        const int previous = slice;
        slice = s;
        slices.push_back(s);
        return previous;
    }
    int StudySlices() const override { return 401; }
    int StudyColumns() const override { return 512; }
    int StudyRows() const override { return 512; }

    QStringList keys;
    std::vector<int> centresAtRender, centreMoves, slices;
    int sections = 10;
    int centre = 500;
    int slice = 77;
    bool refuse = false;
};

struct SourceScope {
    SteeredSource source;
    SourceScope() { SetReportPictureSource(&source); }
    ~SourceScope() { SetReportPictureSource(nullptr); }
};

std::unique_ptr<CReportFrame> ImplantFrame()
{
    auto frame = test::NewReportFrame();
    frame->m_nScreenCode = kReportImplant;
    return frame;
}

CReportMultiImageWin* Only(CReportDoc* page)
{
    const auto all = page->Containers().OfKind(kMultiImageContainer);
    return all.empty() ? nullptr : dynamic_cast<CReportMultiImageWin*>(all.back());
}

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
}

void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(ReportMultiImageWin, VisibleSectionsFollowTheScreensLayoutAndKeys)
{
    SourceScope scope;
    auto frame = ImplantFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    struct Case {
        int sections, rows, columns;
    };
    for (const Case& c : {Case{3, 1, 3}, Case{10, 2, 5}, Case{21, 3, 7}}) {
        scope.source.sections = c.sections;
        CReportMultiImageWin* multi = page->AddMultiImageCurrent({100, 100}, -1, -1, false, false, 8, 1, true, -1);
        ASSERT_NE(multi, nullptr) << c.sections;
        EXPECT_EQ(multi->m_nRows, c.rows);
        EXPECT_EQ(multi->m_nColumns, c.columns);
        EXPECT_EQ(multi->CellCount(), c.sections);
        EXPECT_TRUE(multi->m_Props.m_bFollowScreen);
        multi->OnDeleteContainer();
    }
    // Following 2 x 5: the cells are the keys 'I' 'c' 1 to 10, each cell the picture of its key.
    scope.source.sections = 10;
    scope.source.keys.clear();
    CReportMultiImageWin* multi = page->AddMultiImageCurrent({100, 100}, -1, -1, false, false, 8, 1, true, -1);
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(scope.source.keys.size(), 11);   // the first picture for the size, then one per cell
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(scope.source.keys[k + 1], MakeReportImageKey(u'I', u'c', false, k + 1, -1, -1, 1.0));
        const ReportPicture* p = multi->Cells()[std::size_t(k)]->m_pPicture;
        ASSERT_TRUE(p && !p->Empty());
        EXPECT_EQ(p->pixels[2], k + 1);
    }
    // The gap between cells is (int)(5 z); the container is the grid's size.
    const auto& cells = multi->Cells();
    EXPECT_EQ(cells[1]->m_rcCell.left - cells[0]->m_rcCell.right, 5);
    EXPECT_EQ(cells[5]->m_rcCell.top - cells[0]->m_rcCell.bottom, 5);
    EXPECT_EQ(multi->Rect().right - multi->Rect().left, cells[4]->m_rcCell.right);
    // An empty first picture: "Image not Available" and no container.
    scope.source.refuse = true;
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    EXPECT_EQ(page->AddMultiImageRange({100, 500}, 1, 5, 5, -1, -1, -1, false, false, 8, 1, 1.0, true, -1), nullptr);
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral("Image not Available"));
}

TEST(ReportMultiImageWin, OneRowOfFewerPicturesShrinksItsColumns)
{
    SourceScope scope;
    auto frame = ImplantFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    CReportMultiImageWin* multi = page->AddMultiImageRange({100, 100}, 0, 2, 5, -1, -1, -1, false, false, 8, 1, 1.0,
                                                           true, -1);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->m_nRows, 1);
    EXPECT_EQ(multi->m_nColumns, 3);
    EXPECT_EQ(multi->CellCount(), 3);
}

TEST(ReportMultiImageWin, RangeStepsTheImplantScreenInGroupsSpillsOverAndRestoresItsCentre)
{
    SourceScope scope;
    auto frame = ImplantFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    scope.source.keys.clear();
    // Pictures 1..30 five a row near the page's bottom: what does not fit goes onto a new page.
    CReportMultiImageWin* multi = page->AddMultiImageRange({100, 600}, 1, 30, 5, -1, -1, -1, false, false, 8, 1, 1.0,
                                                           true, -1);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(frame->GetPageCount(), 2);
    const int here = multi->CellCount();
    EXPECT_LT(here, 30);
    CReportMultiImageWin* next = Only(frame->GetPage(1));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->m_Props.m_fFirst, 1.0f + float(here));
    EXPECT_EQ(next->m_Props.m_fLast, 30.0f);
    EXPECT_EQ(here + next->CellCount(), 30);
    // Groups of 10 centred on entries first + arch front + 5: 56, 66, 76 (positions x 10); the centre comes back.
    EXPECT_EQ(scope.source.centre, 500);
    ASSERT_GE(scope.source.centreMoves.size(), 2u);
    EXPECT_EQ(scope.source.centreMoves.front(), 560);
    // Each picture of a group is one of the windows 1..10 rendered while the screen was centred for that group.
    const int firstCellKey = 1;   // after the size's render
    EXPECT_EQ(scope.source.keys[firstCellKey], MakeReportImageKey(u'I', u'c', false, 1, -1, -1, 1.0));
    EXPECT_EQ(scope.source.centresAtRender[firstCellKey], 560);
    // Numbers are positions x spacing; the page's range follows its containers.
    EXPECT_FLOAT_EQ(multi->Cells()[2]->m_fNumber, 3.0f);
    EXPECT_EQ(page->m_nRangeFirst, 1);
    EXPECT_EQ(page->m_nRangeLast, here);
    // A failed render keeps the steering's restore.
    scope.source.refuse = true;
    next->RefetchPictures();
    EXPECT_EQ(scope.source.centre, 500);
    EXPECT_TRUE(next->Cells()[0]->m_pPicture->Empty());
}

TEST(ReportMultiImageWin, RangeFillingStopsAtFiftyPages)
{
    SourceScope scope;
    auto frame = ImplantFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    page->AddMultiImageRange({100, 100}, 0, 799, 1, -1, -1, -1, false, false, 8, 1, 1.0, true, -1);
    EXPECT_EQ(frame->GetPageCount(), 50);
    ASSERT_GE(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral("Unable to add more page"));
}

TEST(ReportMultiImageWin, CellSelectionByKeysAndClicksMarksTheImageElements)
{
    SourceScope scope;
    auto frame = ImplantFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    CReportMultiImageWin* multi = page->AddMultiImageCurrent({100, 100}, -1, -1, false, false, 8, 1, true, -1);
    ASSERT_NE(multi, nullptr);
    multi->ShowHandles(true);
    EXPECT_EQ(multi->SelectedCell(), 0);
    Key(multi, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(multi->SelectedCell(), 9);
    Key(multi, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(multi->SelectedCell(), 0);
    multi->SetSelectedCell(-1);
    Key(multi, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(multi->SelectedCell(), 0);
    // A right click on a cell selects it before the menu opens.
    CReportCSImageWin* cell = multi->Cells()[3];
    Mouse(cell, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton);
    EXPECT_EQ(multi->SelectedCell(), 3);
    // Select To Print twice restores the cell's printing.
    multi->OnSelectToPrint();
    EXPECT_FALSE(cell->m_bPrint);
    multi->OnSelectToPrint();
    EXPECT_TRUE(cell->m_bPrint);
}

TEST(ReportMultiImageWin, AMovePastAMarginLeavesTheDragFrame)
{
    SourceScope scope;
    auto frame = ImplantFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    CReportMultiImageWin* multi = page->AddMultiImageRange({100, 100}, 0, 4, 5, -1, -1, -1, false, false, 8, 1, 1.0,
                                                           true, -1);
    ASSERT_NE(multi, nullptr);
    const ReportRect before = multi->Rect();
    const QPoint inside(multi->width() / 2, multi->height() / 2);
    Mouse(multi, QEvent::MouseButtonPress, inside);
    Mouse(multi, QEvent::MouseMove, inside + QPoint(0, 10));
    EXPECT_EQ(multi->m_rcDrag.top, before.top + 10);
    // The page shows the frame's bottom edge below the container, which has not moved yet.
    EXPECT_EQ(multi->geometry().top(), before.top);
    EXPECT_GT(test::DarkPixelsInRow(page, before.bottom + 9, before.left, before.right - 1),
              (before.right - before.left) / 4);
    // Far past the left margin: refused, the frame stays.
    Mouse(multi, QEvent::MouseMove, inside + QPoint(-2000, 10));
    EXPECT_EQ(multi->m_rcDrag.left, before.left);
    EXPECT_EQ(multi->m_rcDrag.top, before.top + 10);
    Mouse(multi, QEvent::MouseButtonRelease, inside + QPoint(-2000, 10));
    EXPECT_EQ(multi->Rect().top, before.top + 10);
    EXPECT_EQ(multi->Rect().left, before.left);
}

TEST(ReportMultiImageWin, PrintedCellsCloseUpAndTheBlackCoversTheUsedRows)
{
    SourceScope scope;
    auto frame = ImplantFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    CReportMultiImageWin* multi = page->AddMultiImageCurrent({100, 100}, -1, -1, false, false, 8, 5, true, -1);
    ASSERT_NE(multi, nullptr);
    auto& cells = multi->Cells();
    for (int k : {0, 2, 3}) {
        multi->SetSelectedCell(k);
        multi->OnSelectToPrint();
    }
    // At scale 1: cell 1 takes cell 0's place, cell 4 cell 1's, ...; 7 printed cells fill two rows.
    const ReportRect r = multi->Rect();
    QImage image(r.right + 20, r.bottom + 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        multi->DrawToDC(p, 1.0);
    }
    auto red = [&](const CReportCSImageWin* placeOf) {
        const ReportRect& c = placeOf->m_rcCell;
        return qRed(image.pixel(r.left + (c.left + c.right) / 2, r.top + (c.top + c.bottom) / 2));
    };
    EXPECT_EQ(red(cells[0]), 2);
    EXPECT_EQ(red(cells[1]), 5);
    EXPECT_EQ(red(cells[2]), 6);
    EXPECT_EQ(red(cells[6]), 10);
    // The last three places are black; the black ends at the bottom of the used rows.
    EXPECT_EQ(image.pixel(r.left + (cells[8]->m_rcCell.left + cells[8]->m_rcCell.right) / 2,
                          r.top + (cells[8]->m_rcCell.top + cells[8]->m_rcCell.bottom) / 2),
              qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(r.left + 2, r.bottom + 2), qRgb(255, 255, 255));
    // Five unprinted of ten: one row; below it white.
    for (int k : {4, 5}) {
        multi->SetSelectedCell(k);
        multi->OnSelectToPrint();
    }
    image.fill(Qt::white);
    {
        QPainter p(&image);
        multi->DrawToDC(p, 1.0);
    }
    EXPECT_EQ(image.pixel(r.left + 2, cells[5]->m_rcCell.top + r.top + 5), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(r.left + cells[0]->m_rcCell.right + 2, r.top + cells[0]->m_rcCell.bottom - 2), qRgb(0, 0, 0));
    // Printing at 2 places a cell at (container + cell) x 2 / zoom.
    QImage big(2 * (r.right + 20), 2 * (r.bottom + 20), QImage::Format_RGB32);
    big.fill(Qt::white);
    {
        QPainter p(&big);
        cells[9]->DrawForPrint(p, 2.0, cells[9]->m_rcCell);
    }
    const ReportRect& c9 = cells[9]->m_rcCell;
    EXPECT_EQ(qRed(big.pixel(2 * (r.left + c9.left) + 10, 2 * (r.top + c9.top) + 10)), 10);
    EXPECT_EQ(big.pixel(2 * (r.left + c9.left) - 2, 2 * (r.top + c9.top) + 10), qRgb(255, 255, 255));
}

TEST(ReportMultiImageWin, PasteCopiesThePicturesAndTemplatesGrowAFollowingGrid)
{
    SourceScope scope;
    auto frame = ImplantFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    CReportMultiImageWin* multi = page->AddMultiImageCurrent({100, 100}, -1, -1, false, false, 8, 1, true, -1);
    ASSERT_NE(multi, nullptr);
    multi->OnCopy();
    scope.source.keys.clear();
    frame->OnPaste();
    const auto all = page->Containers().OfKind(kMultiImageContainer);
    ASSERT_EQ(all.size(), 2u);
    auto* copy = dynamic_cast<CReportMultiImageWin*>(all.back());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(scope.source.keys.isEmpty());   // no render: the pictures are copied
    ASSERT_EQ(copy->CellCount(), 10);
    EXPECT_EQ(copy->Cells()[4]->m_pPicture->pixels, multi->Cells()[4]->m_pPicture->pixels);
    EXPECT_NE(copy->Cells()[4]->m_pPicture, multi->Cells()[4]->m_pPicture);

    // Saved as 2 x 5 following, opened while the screen shows 21 windows: 3 x 7 with 11 more cells.
    const ReportMultiImageRecord record = multi->ToRecord();
    scope.source.sections = 21;
    const int axes[3] = {400, 512, 512};
    CReportMultiImageWin* read = page->ReadMultiImageContainer(record, axes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_nRows, 3);
    EXPECT_EQ(read->m_nColumns, 7);
    EXPECT_EQ(read->CellCount(), 21);
    EXPECT_EQ(read->Cells()[20]->m_rcCell.left, read->Cells()[6]->m_rcCell.left);
    // A range outside the screen's range is re-validated on loading.
    ReportMultiImageRecord range = record;
    range.block.m_bFollowScreen = 0;
    range.block.m_fFirst = -70;
    range.block.m_fLast = -61;
    range.block.m_fSpacing = 1.0f;
    CReportMultiImageWin* moved = page->ReadMultiImageContainer(range, axes);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->m_Props.m_fFirst, -49.0f);   // lowest (0 - 50) + 1
    EXPECT_EQ(moved->m_Props.m_fLast, -40.0f);
}

TEST(ReportMultiImageWin, TmjFollowingSecondSideAndMprRangeSteering)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    frame->m_nScreenCode = kReportTmj;
    CReportDoc* page = frame->GetShownPageDoc();
    scope.source.keys.clear();
    CReportMultiImageWin* tmj = page->AddMultiImageCurrent({100, 100}, -1, -1, false, false, 8, 1, false, -1);
    ASSERT_NE(tmj, nullptr);
    EXPECT_EQ(tmj->m_nRows, 3);
    EXPECT_EQ(tmj->m_nColumns, 3);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(scope.source.keys[k + 1], MakeReportImageKey(u'T', u'O', false, 10 + k, -1, -1, 1.0));
    EXPECT_EQ(page->m_nRangeFirst, 1);
    EXPECT_EQ(page->m_nRangeLast, 9);
    tmj->OnDeleteContainer();

    frame->m_nScreenCode = kReportMpr;
    scope.source.keys.clear();
    CReportMultiImageWin* mpr = page->AddMultiImageRange({100, 100}, 10, 59, 10, 0, -1, -1, false, false, 8, 1, 0.5,
                                                         false, -1);
    ASSERT_NE(mpr, nullptr);
    int total = mpr->CellCount();
    for (int p = 1; p < frame->GetPageCount(); ++p)
        if (CReportMultiImageWin* m = Only(frame->GetPage(p)))
            total += m->CellCount();
    EXPECT_EQ(total, 50);
    // Slice step (int)(0.5 / 0.25) = 2; slice 10 starts at voxel (10 - 1) x 2 = 18; the slice comes back.
    ASSERT_GE(scope.source.slices.size(), 2u);
    EXPECT_EQ(scope.source.slices.front(), 18);
    EXPECT_EQ(scope.source.slices[1], 20);
    EXPECT_EQ(scope.source.slice, 77);
    EXPECT_EQ(scope.source.keys[1], MakeReportImageKey(u'M', u'x', false, 0, -1, -1, 1.0));
    EXPECT_EQ(page->m_nMprFirst[0], 10);
    EXPECT_DOUBLE_EQ(page->m_dMprSpacing[0], 0.5);
}

TEST(ReportMultiImageWin, RefreshRebuildsAFollowingGridAndRevalidatesARange)
{
    SourceScope scope;
    auto frame = ImplantFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    ASSERT_NE(page->AddMultiImageCurrent({100, 100}, -1, -1, false, false, 8, 1, true, -1), nullptr);
    CReportMultiImageWin* range =
        page->AddMultiImageRange({100, 500}, 40, 47, 4, -1, -1, -1, false, false, 8, 1, 2.0, true, -1);
    ASSERT_NE(range, nullptr);
    const int rangeId = range->Id();
    // The screen now shows 3 windows at spacing 1: the following grid becomes 1 x 3, the range (stored at 2 mm, past
    // the screen's highest position 49) is rescaled and kept inside.
    scope.source.sections = 3;
    scope.source.centreMoves.clear();
    frame->OnRefreshVariables();
    std::vector<CReportMultiImageWin*> all;
    for (IReportContainer* c : page->Containers().OfKind(kMultiImageContainer))
        all.push_back(dynamic_cast<CReportMultiImageWin*>(c));
    ASSERT_EQ(all.size(), 2u);
    CReportMultiImageWin* following = all[0]->Id() == rangeId ? all[1] : all[0];
    range = all[0]->Id() == rangeId ? all[0] : all[1];
    EXPECT_EQ(following->m_nRows, 1);
    EXPECT_EQ(following->m_nColumns, 3);
    EXPECT_EQ(following->CellCount(), 3);
    EXPECT_EQ(range->m_Props.m_fLast, 49.0f);
    EXPECT_EQ(range->m_Props.m_fFirst, 42.0f);
    EXPECT_EQ(range->m_Props.m_fSpacing, 1.0f);
    EXPECT_FALSE(scope.source.centreMoves.empty());
    EXPECT_EQ(scope.source.centre, 500);
}

TEST(ReportMultiImageWin, CellDrawingBlackCellsAndRulers)
{
    ReportCellView v;
    v.baseWidth = 100;
    v.baseHeight = 100;
    v.ruler = 0;
    v.trueWidth = 96;   // one inch: 25.4 mm across the cell
    v.frameDpi = 96;
    // No picture: a black cell (labels aside), never a crash.
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        DrawReportCell(p, QRect(10, 10, 100, 100), v, 1.0, 96, false);
    }
    EXPECT_EQ(image.pixel(40, 50), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));
    // A picture: its colour in the middle, the selection frame in magenta 2 pixels in.
    QImage blue(50, 50, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 200));
    const ReportPicture picture = PictureFromRender(blue.constBits(), 50, 50, 4, 1.0);
    v.picture = &picture;
    v.selected = true;
    {
        QPainter p(&image);
        DrawReportCell(p, QRect(10, 10, 100, 100), v, 1.0, 96, false);
    }
    EXPECT_EQ(image.pixel(60, 60), qRgb(0, 0, 200));
    EXPECT_EQ(image.pixel(60, 12), qRgb(255, 0, 255));
    // Fitted rulers: 25 ticks across one inch; the scale must be finite and positive.
    const ReportRulerList rulers = CellRulers(QRect(0, 0, 96, 96), v, 1.0, 96, false);
    EXPECT_NEAR(rulers.ticksPerMm, 96 / 25.4, 1e-9);
    EXPECT_EQ(rulers.lines.size(), 50u);
    v.trueWidth = 0;
    EXPECT_TRUE(CellRulers(QRect(0, 0, 96, 96), v, 1.0, 96, false).lines.empty());
    v.lifeSize = true;
    EXPECT_TRUE(CellRulers(QRect(0, 0, 96, 96), v, std::numeric_limits<double>::quiet_NaN(), 96, false).lines.empty());
    v.ruler = kRulerNone;
    EXPECT_TRUE(CellRulers(QRect(0, 0, 96, 96), v, 1.0, 96, false).lines.empty());
    // Printing at 2: the ticks along the four sides of All Sides.
    v.lifeSize = false;
    v.trueWidth = 96;
    v.ruler = 4;
    const ReportRulerList all = CellRulers(QRect(0, 0, 192, 192), v, 2.0, 192, true);
    EXPECT_EQ(all.lines.size(), 100u);
    // The top and left rulers count from the top left corner, the bottom and right ones back from the far corner:
    // tick j at 192 - floor(j k), every tenth long.
    const double k = all.ticksPerMm;
    const int e = int(192 / 25.4);
    std::vector<QLine> top, bottom, left, right;
    for (const QLine& l : all.lines) {
        if (l.x1() == l.x2())
            (l.y2() > l.y1() ? top : bottom).push_back(l);
        else
            (l.x2() > l.x1() ? left : right).push_back(l);
    }
    ASSERT_EQ(bottom.size(), 25u);
    ASSERT_EQ(right.size(), 25u);
    EXPECT_EQ(top.front().x1(), int(std::ceil(k)));
    EXPECT_EQ(left.front().y1(), int(std::ceil(k)));
    for (int j : {1, 10, 20, 25}) {
        const int at = 192 - int(std::floor(j * k));
        const int length = j % 10 == 0 ? 4 * e : 2 * e;
        EXPECT_EQ(bottom[std::size_t(j - 1)], QLine(at, 191, at, 191 - length)) << j;
        EXPECT_EQ(right[std::size_t(j - 1)], QLine(191, at, 191 - length, at)) << j;
    }
}

// A cell's rulers at every position: which sides get one, and whether its ticks count from the near end (the left or
// top) or from the far end (the right or bottom), as a cell counts them from its ruler's corner.
TEST(ReportMultiImageWin, CellRulersAtEveryPositionCountFromTheirCorner)
{
    ReportCellView v;
    v.baseWidth = v.baseHeight = 96;
    v.trueWidth = 96;   // one inch across the cell
    v.frameDpi = 96;
    QImage blue(50, 50, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 200));
    const ReportPicture picture = PictureFromRender(blue.constBits(), 50, 50, 4, 1.0);
    v.picture = &picture;
    enum End { kNone, kNear, kFar };
    struct Case {
        int ruler;
        End top, bottom, left, right;
    };
    const Case cases[] = {{0, kNear, kNone, kNear, kNone}, {1, kFar, kNone, kNone, kNear},
                          {2, kNone, kFar, kNone, kFar},   {3, kNone, kNear, kFar, kNone},
                          {4, kNear, kFar, kNear, kFar},   {5, kNone, kNone, kNone, kNone},
                          {6, kNone, kNone, kNear, kNone}, {7, kNear, kNone, kNone, kNone},
                          {8, kNone, kNone, kNone, kNear}, {9, kNone, kFar, kNone, kNone}};
    for (const Case& c : cases) {
        v.ruler = c.ruler;
        const ReportRulerList rulers = CellRulers(QRect(0, 0, 96, 96), v, 1.0, 96, false);
        const double k = rulers.ticksPerMm;
        // The tick positions along each side, in drawing order.
        std::vector<int> top, bottom, left, right;
        for (const QLine& l : rulers.lines) {
            if (l.x1() == l.x2())
                (l.y1() == 0 ? top : bottom).push_back(l.x1());
            else
                (l.x1() == 0 ? left : right).push_back(l.y1());
        }
        const std::pair<End, const std::vector<int>*> sides[] = {{c.top, &top}, {c.bottom, &bottom},
                                                                 {c.left, &left}, {c.right, &right}};
        for (const auto& [end, ticks] : sides) {
            if (end == kNone) {
                EXPECT_TRUE(ticks->empty()) << c.ruler;
                continue;
            }
            ASSERT_EQ(ticks->size(), 25u) << c.ruler;
            for (int j : {1, 10, 25}) {
                const int expected = end == kNear ? int(std::ceil(j * k)) : 96 + int(std::ceil(-j * k));
                EXPECT_EQ((*ticks)[std::size_t(j - 1)], expected) << "ruler " << c.ruler << " tick " << j;
            }
        }
    }
}

} // namespace
