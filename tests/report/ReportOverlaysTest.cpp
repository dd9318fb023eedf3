// The Implant overlays of report image elements as lists: the tick and label steps, the panoramic section marks and
// axial section lines against the places the Implant screen draws its own, the current section and the range ends,
// the cross-section label's corner; and the range two clicks or a drag pick.
#include "report/model/ReportOverlays.h"
#include "report/model/ReportRangeSelect.h"
#include "screens/implant/model/CrossSections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace vx::report;

namespace {

// Sections every `spacing` samples from sample `first` (negative ones lie off the curve).
std::vector<int> Positions(int count, int first, int spacing)
{
    std::vector<int> p;
    for (int k = 0; k < count; ++k)
        p.push_back(first + k * spacing);
    return p;
}

// Texts measured as a fixed-pitch font would be: no GUI application below the windows.
QSize FixedPitch(const QString& text, int height) { return {int(text.size()) * height / 2, height}; }

OverlayPlacement Fitted(int pictureWidth, int pictureHeight, QRect rect, double zoom = 1.0)
{
    OverlayPlacement at;
    at.measure = FixedPitch;
    at.rect = rect;
    at.source = QRectF(0, 0, pictureWidth, pictureHeight);
    at.zoom = zoom;
    at.rulerPos = 1;
    return at;
}

std::vector<ReportOverlayLine> LinesOf(const ReportOverlayList& list, const QColor& colour)
{
    std::vector<ReportOverlayLine> out;
    for (const auto& l : list.lines)
        if (l.colour == colour)
            out.push_back(l);
    return out;
}

bool HasText(const ReportOverlayList& list, const QString& text)
{
    return std::any_of(list.texts.begin(), list.texts.end(), [&](const auto& t) { return t.text == text; });
}

} // namespace

TEST(ReportOverlays, TickSpacingAndLabelsFollowTheSectionSpacing)
{
    struct Case {
        double spacing;
        int t, L;
        QString label;   // section 5's number
    };
    for (const Case& c : {Case{1.0, 1, 10, " 5"}, Case{0.5, 2, 20, " 2"}, Case{2.5, 1, 5, "12.5"},
                          Case{0.3, 4, 32, "1.5"}, Case{4.0, 1, 5, "20"}, Case{12.0, 1, 1, "60"}}) {
        const TickSpacing s = GetTickSpacing(c.spacing);
        EXPECT_EQ(s.t, c.t) << c.spacing;
        EXPECT_EQ(s.L, c.L) << c.spacing;
        EXPECT_EQ(SectionMarkText(5, c.spacing, s.L), c.label) << c.spacing;
    }
    // No spacing (no cross-sections) or a hostile one: no steps at all, where the loop never ended.
    for (const double bad : {0.0, -1.0, std::nan(""), double(INFINITY), 1e-12})
        EXPECT_FALSE(GetTickSpacing(bad).Valid()) << bad;
}

TEST(ReportOverlays, PanoramicMarksSitWhereTheScreenDrawsItsSectionTicks)
{
    ImplantOverlayInputs in;
    in.positions = Positions(40, -15, 12);
    in.spacingMm = 1.0;
    in.voxelSize = 0.25;
    // A panoramic of 480 samples rendered at 0.75 and drawn fitted 540 pixels wide at 150 %.
    in.pictureZoom = 0.75;
    const OverlayPlacement at = Fitted(360, 120, QRect(0, 0, 540, 180), 1.5);
    const ReportOverlayList list = BuildPanoramicOverlay(at, in);
    const auto white = LinesOf(list, Qt::white);
    ASSERT_FALSE(white.empty());
    // The screen: x = image left + position x zoom, with the image shown 540 wide for 480 samples.
    const double screenZoom = 540.0 / 480.0;
    std::size_t next = 0;
    for (std::size_t k = 0; k < in.positions.size(); ++k) {
        if (in.positions[k] < 0)
            continue;
        ASSERT_LT(next, white.size());
        const int screenX = static_cast<int>(in.positions[k] * screenZoom);
        EXPECT_LE(std::abs(white[next].line.x1() - screenX), 1) << "section " << k;
        ++next;
    }
    EXPECT_EQ(next, white.size()) << "one tick per section on the curve";
    // Spacing 1: every section ticked, every tenth long and numbered.
    const int D = static_cast<int>(1.5 * 96 / 10 + 0.5);
    EXPECT_EQ(white[0].line.y1() - white[0].line.y2(), D) << "section 2, short";
    const ReportOverlayLine& tenth = white[10 - 2];
    EXPECT_EQ(tenth.line.y1() - tenth.line.y2(), 2 * D);
    EXPECT_TRUE(HasText(list, "10"));
    EXPECT_TRUE(HasText(list, "Tick Dist: 10.0 mm"));
    EXPECT_TRUE(HasText(list, "R"));
    EXPECT_TRUE(HasText(list, "L"));

    // A spacing of 0 draws nothing.
    in.spacingMm = 0;
    EXPECT_TRUE(BuildPanoramicOverlay(at, in).Empty());
}

TEST(ReportOverlays, CurrentSectionOnScreenOnlyAndRangeEndsOnlyWithAMultiImageContainer)
{
    ImplantOverlayInputs in;
    in.positions = Positions(61, 0, 10);
    in.spacingMm = 2.5;
    in.voxelSize = 0.25;
    in.rangeFirst = 11;
    in.rangeLast = 32;
    in.sectionPos = 7;
    const OverlayPlacement screen = Fitted(600, 100, QRect(0, 0, 600, 100));
    OverlayPlacement print = screen;
    print.printing = true;

    const ReportOverlayList none = BuildPanoramicOverlay(screen, in);
    EXPECT_TRUE(LinesOf(none, kOverlayCyan).empty()) << "no multi-image container";
    const auto magenta = LinesOf(none, kOverlayMagenta);
    ASSERT_EQ(magenta.size(), 1u);
    EXPECT_EQ(magenta[0].line, QLine(70, 0, 70, 100));
    EXPECT_TRUE(magenta[0].dotted);
    EXPECT_TRUE(LinesOf(BuildPanoramicOverlay(print, in), kOverlayMagenta).empty()) << "never in print";

    in.multiImage = true;
    const auto cyan = LinesOf(BuildPanoramicOverlay(print, in), kOverlayCyan);
    ASSERT_EQ(cyan.size(), 2u);
    EXPECT_EQ(cyan[0].line.x1(), 110);
    EXPECT_EQ(cyan[1].line.x1(), 320);
    // Numbers every 5 sections, 12.5 mm apart, with one decimal.
    EXPECT_TRUE(HasText(BuildPanoramicOverlay(screen, in), "12.5"));
    // Equal ends are no range.
    in.rangeLast = 11;
    EXPECT_TRUE(LinesOf(BuildPanoramicOverlay(screen, in), kOverlayCyan).empty());
}

TEST(ReportOverlays, AxialLinesLieOnTheScreensSectionTracesAndStopAtTheTablesEnd)
{
    // An arch of 300 samples around (128, 150), radius 80; normals point outwards (the buccal side).
    std::vector<vx::pano::ArchNormal> table(301);
    table[0].x1 = 300;
    std::vector<ReportArchNormal> normals(301);
    for (int p = 1; p <= 300; ++p) {
        const double a = M_PI * (p - 1) / 299.0;
        const double nx = -std::cos(a), ny = -std::sin(a);
        vx::pano::ArchNormal& r = table[std::size_t(p)];
        r.cx = 128 + 80 * nx;
        r.cy = 150 + 80 * ny;
        r.dx = nx;
        r.dy = ny;
        r.x1 = r.cx + 100 * nx;
        r.y1 = r.cy + 100 * ny;
        r.x2 = r.cx - 100 * nx;
        r.y2 = r.cy - 100 * ny;
        normals[std::size_t(p)] = {r.cx, r.cy, nx, ny};
    }
    ImplantOverlayInputs in;
    // The last sections lie at and past the table's end.
    in.positions = Positions(32, -5, 10);
    in.spacingMm = 2.0;
    in.voxelSize = 0.4;
    in.normals = normals;
    in.pictureZoom = 1.5;
    // A 256 x 256 axial picture at 1.5 drawn fitted into 384 x 384.
    const OverlayPlacement at = Fitted(384, 384, QRect(0, 0, 384, 384));
    const ReportOverlayList list = BuildAxialOverlay(at, in);
    const auto yellow = LinesOf(list, kOverlayYellow);
    // Sections 1..30 (positions 5..295): the one at -5 and the one at 305 have no record.
    ASSERT_EQ(yellow.size(), 30u);
    const double zoom = 1.5;
    for (std::size_t i = 0; i < yellow.size(); ++i) {
        const int p = in.positions[i + 1];
        const auto trace = vx::implant::SectionAxialTrace(table[std::size_t(p)], 200, 1.0, 0, 200, false);
        const double dx = (trace.x2 - trace.x1) * zoom, dy = (trace.y2 - trace.y1) * zoom;
        const double len = std::hypot(dx, dy);
        for (const QPoint end : {yellow[i].line.p1(), yellow[i].line.p2()}) {
            const double ex = end.x() - trace.x1 * zoom, ey = end.y() - trace.y1 * zoom;
            EXPECT_LE(std::fabs(ex * dy - ey * dx) / len, 1.0) << "section " << i + 1;
        }
    }
    // Every fifth section is labelled, its line 12 mm long; the others 2.8 mm.
    const double strong = std::hypot(yellow[4].line.dx(), yellow[4].line.dy());
    EXPECT_NEAR(strong, 12 / 0.4 * 1.5, 1.5);
    EXPECT_NEAR(std::hypot(yellow[0].line.dx(), yellow[0].line.dy()), 2.8 / 0.4 * 1.5, 1.5);
    EXPECT_TRUE(HasText(list, "10"));
    for (const char* letter : {"R", "L", "A", "P"})
        EXPECT_TRUE(HasText(list, letter)) << letter;

    // No table, no lines.
    in.normals.clear();
    EXPECT_TRUE(BuildAxialOverlay(at, in).Empty());
}

TEST(ReportOverlays, CrossSectionLabelGoesToTheCornerAwayFromTheRulersLabel)
{
    OverlayPlacement at = Fitted(200, 100, QRect(0, 0, 200, 100));
    struct Case {
        int ruler;
        bool right, bottom;
    };
    for (const Case& c : {Case{0, true, true}, Case{1, false, true}, Case{2, false, false}, Case{3, true, false},
                          Case{4, true, true}, Case{8, false, false}, Case{9, false, false}}) {
        at.rulerPos = c.ruler;
        const ReportOverlayList list = BuildCrossSectionOverlay(at, -7.34f);
        ASSERT_EQ(list.texts.size(), 1u);
        const ReportOverlayText& t = list.texts[0];
        EXPECT_EQ(t.text, "-7.3");
        EXPECT_TRUE(t.opaque);
        EXPECT_EQ(t.box.center().x() > 100, c.right) << c.ruler;
        EXPECT_EQ(t.box.center().y() > 50, c.bottom) << c.ruler;
    }
}

TEST(ReportRangeSelect, TwoClicksOnThePanoramicPickTheSectionsInEitherOrder)
{
    // Fitted 600 pixels for 60 positions, no offset, first section number 0: the first mark is section 1 at 0.
    const ImplantRangeGeometry g{0.0, 600.0 / 60, 1, 0};
    for (const auto& [x1, x2] : {std::pair{95, 305}, std::pair{305, 95}}) {
        const auto r = SelectImplantRange(x1, x2, g);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->firstNo, 11);
        EXPECT_EQ(r->lastNo, 32);
        EXPECT_EQ(r->first, 11);
        EXPECT_EQ(r->last, 32);
    }
    const auto numbered = SelectImplantRange(95, 305, {0.0, 10.0, 1, 4});
    EXPECT_EQ(numbered->first, 7);
    EXPECT_FALSE(SelectImplantRange(95, 305, {0.0, 0.0, 1, 0}));
}

TEST(ReportRangeSelect, MprDragsPickTheDirectionByTheirShape)
{
    const double extent[3] = {100, 50, 80};   // width, depth, height in mm
    const double spacing[3] = {1, 1, 1};      // axial, sagittal, coronal
    struct Case {
        int view;
        QPoint a, b;
        int direction, first, last;
    };
    for (const Case& c : {
             Case{kMprAxialView, {10, 10}, {20, 60}, kMprCoronal, 2, 15},      // 100 sagittal (2 px), 50 coronal (4 px)
             Case{kMprAxialView, {10, 10}, {110, 20}, kMprSagittal, 5, 55},
             Case{kMprCoronalView, {10, 10}, {20, 61}, kMprAxial, 4, 24},      // 80 axial over 200: 2.5 px
             Case{kMprSagittalView, {20, 10}, {120, 20}, kMprCoronal, 20, 45},  // 50 coronal over 200, from the right
             Case{kMprSagittalView, {10, 10}, {20, 61}, kMprAxial, 4, 24},
         }) {
        const auto g = FittedMprGeometry(c.view, 200, 200, extent, spacing);
        ASSERT_TRUE(g);
        for (const auto& [p, q] : {std::pair{c.a, c.b}, std::pair{c.b, c.a}}) {
            const auto r = SelectMprRange(p.x(), p.y(), q.x(), q.y(), *g);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->direction, c.direction) << c.view;
            EXPECT_EQ(r->first, c.first) << c.view;
            EXPECT_EQ(r->last, c.last) << c.view;
        }
    }
    // A spacing of 0, or one larger than the volume (no slice), takes no range.
    const double zero[3] = {1, 0, 1};
    EXPECT_FALSE(FittedMprGeometry(kMprAxialView, 200, 200, extent, zero));
    const double huge[3] = {1, 1, 500};
    EXPECT_FALSE(FittedMprGeometry(kMprAxialView, 200, 200, extent, huge));
    EXPECT_FALSE(FittedMprGeometry(3, 200, 200, extent, spacing)) << "the panoramic kind";
}
