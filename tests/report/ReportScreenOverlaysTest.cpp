// The TMJ and MPR image elements' overlays as lists: the VOI RL level scale and its current level, the condyle range
// lines and side names, the condyle sections' letters, the MPR slice scales with their ranges and letters, the
// zero and negative divisors and spacings that draw nothing, and the launcher's TMJ and MPR context.
#include "report/model/ReportMprOverlays.h"
#include "report/model/ReportTmjOverlays.h"
#include "report/model/ReportVariableValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace vx::report;

const QColor kMagenta(255, 0, 255);
const QColor kCyan(0, 255, 255);

ScreenOverlayElement Element(int kind, QRect rect, int rulerPos = 0)
{
    ScreenOverlayElement e;
    e.kind = kind;
    e.rect = rect;
    e.rulerPos = rulerPos;
    return e;
}

std::vector<ScreenOverlayLine> LinesOf(const ScreenOverlayList& list, const QColor& colour, bool dotted)
{
    std::vector<ScreenOverlayLine> out;
    for (const ScreenOverlayLine& l : list.lines)
        if (l.colour == colour && l.dotted == dotted)
            out.push_back(l);
    return out;
}

QStringList TextsOf(const ScreenOverlayList& list)
{
    QStringList out;
    for (const ScreenOverlayText& t : list.texts)
        out << t.text;
    return out;
}

TmjOverlayInputs VoiRl(double heightMm, double spacing, int level)
{
    TmjOverlayInputs in;
    in.heightMm = heightMm;
    in.levelSpacingMm = spacing;
    in.currentLevelNumerator = level;
    in.voxelSize = spacing;
    return in;
}

TEST(ReportTmjOverlays, VoiRlScaleTicksNumbersLettersAndCurrentLevelInPrintAsOnScreen)
{
    // 100 levels of 0.5 mm on a fitted element 200 pixels high: ticks 2 pixels apart, the level line at level 40.
    const QRect r(10, 20, 300, 200);
    for (bool printing : {false, true}) {
        ScreenOverlayElement e = Element(kTmjVoiRlKind, r);
        e.printing = printing;
        const ScreenOverlayList list = BuildTmjOverlay(e, VoiRl(50.0, 0.5, 40));
        const auto ticks = LinesOf(list, QColor(255, 0, 0), false);
        ASSERT_EQ(ticks.size(), 100u);
        EXPECT_EQ(ticks[0].line.y1(), 20);
        EXPECT_EQ(ticks[1].line.y1(), 22);
        // Ruler position 0: the scale on the right edge, ticks pointing in, every fifth twice as long.
        EXPECT_EQ(ticks[0].line.x1(), 310);
        EXPECT_EQ(ticks[0].line.x1() - ticks[0].line.x2(), 9);
        EXPECT_EQ(ticks[4].line.x1() - ticks[4].line.x2(), 18);
        const auto current = LinesOf(list, kMagenta, true);
        ASSERT_EQ(current.size(), 1u) << "printing " << printing;
        EXPECT_EQ(current[0].line.y1(), 20 + 39 * 2);
        EXPECT_EQ(current[0].line.x1(), 10);
        EXPECT_EQ(current[0].line.x2(), 310);
        const QStringList texts = TextsOf(list);
        EXPECT_TRUE(texts.contains("P") && texts.contains("A"));
        EXPECT_TRUE(texts.contains("5") && texts.contains("100") && !texts.contains("4"));
    }
}

TEST(ReportTmjOverlays, VoiRlTrueSizeLeavesOutLevelsOutsideTheElement)
{
    // True size at 96 dpi, 1 mm levels over 100 mm: 3.78 pixels per level, the picture shifted up by a crop of 100.
    ScreenOverlayElement e = Element(kTmjVoiRlKind, QRect(0, 0, 100, 150), 1);
    e.trueSize = true;
    e.cropOrigin = QPointF(0, 100);
    const ScreenOverlayList list = BuildTmjOverlay(e, VoiRl(100.0, 1.0, 60));
    const auto ticks = LinesOf(list, QColor(255, 0, 0), false);
    ASSERT_FALSE(ticks.empty());
    for (const ScreenOverlayLine& l : ticks) {
        EXPECT_GE(l.line.y1(), 0);
        EXPECT_LE(l.line.y1(), 150);
        EXPECT_EQ(l.line.x1(), 0);   // position 1: from the left edge rightwards
        EXPECT_GT(l.line.x2(), 0);
    }
    EXPECT_LT(ticks.size(), 100u);
    for (const ScreenOverlayText& t : list.texts)
        EXPECT_TRUE(t.anchor.y() >= 0 && t.anchor.y() <= 150) << t.text.toStdString();
}

TEST(ReportTmjOverlays, VoiRlNumbersNeverRunIntoEachOther)
{
    // A study's 460 slices of 0.5 mm on a fitted element 435 pixels high: a level a pixel apart. Every tick stays,
    // but the numbers keep at least their own height apart, on multiples of five.
    const ScreenOverlayList list = BuildTmjOverlay(Element(kTmjVoiRlKind, QRect(0, 0, 300, 435)), VoiRl(230.0, 0.5, 1));
    EXPECT_EQ(LinesOf(list, QColor(255, 0, 0), false).size(), 460u);
    std::vector<int> numbers;
    for (const ScreenOverlayText& t : list.texts)
        if (t.text != "P" && t.text != "A")
            numbers.push_back(t.anchor.y());
    ASSERT_GT(numbers.size(), 10u);
    for (std::size_t k = 1; k < numbers.size(); ++k)
        EXPECT_GE(numbers[k] - numbers[k - 1], 9) << k;
    for (const ScreenOverlayText& t : list.texts) {
        if (t.text != "P" && t.text != "A") {
            EXPECT_EQ(t.text.toInt() % 5, 0) << t.text.toStdString();
        }
    }
}

TEST(ReportTmjOverlays, ZeroOrNegativeDivisorsAndSpacingsDrawNoScaleOrLines)
{
    const QRect r(0, 0, 200, 200);
    TmjOverlayInputs zeroDivisor = VoiRl(50, 0.5, 40);
    zeroDivisor.levelDivisor = 0;
    TmjOverlayInputs negativeSpacing = VoiRl(50, -0.5, 40);
    TmjOverlayInputs zeroHeight = VoiRl(0, 0.5, 40);
    for (const TmjOverlayInputs& in : {zeroDivisor, negativeSpacing, zeroHeight})
        EXPECT_TRUE(BuildTmjOverlay(Element(kTmjVoiRlKind, r), in).Empty());
    TmjOverlayInputs condyle;
    condyle.voxelSize = 0.25;
    condyle.sectionSpacingMm = {2.0, 2.0};
    condyle.sectionExtentMm = {40.0, 40.0};
    condyle.sectionCount = {80, 80};
    condyle.rangeFirst = {3, 3};
    condyle.rangeLast = {7, 7};
    ASSERT_FALSE(BuildTmjOverlay(Element(kTmjRightCondyleKind, r), condyle).Empty());
    for (auto spoil : {+[](TmjOverlayInputs& c) { c.voxelSize = 0; }, +[](TmjOverlayInputs& c) { c.sectionSpacingMm[0] = 0; },
                       +[](TmjOverlayInputs& c) { c.sectionExtentMm[0] = -1; }}) {
        TmjOverlayInputs bad = condyle;
        spoil(bad);
        EXPECT_TRUE(BuildTmjOverlay(Element(kTmjRightCondyleKind, r), bad).Empty());
    }
}

TEST(ReportTmjOverlays, CondyleRangeLinesSpanTheHeightWithTheSideNameAndEqualEndsDrawNothing)
{
    // 40 mm view, 2 mm sections: 20 across a 400 pixel element (20 pixels each); the middle section at sample 80 of
    // 160 (section 10 across): section 5 at x = 200, sections 3 and 7 at 160 and 240.
    TmjOverlayInputs in;
    in.voxelSize = 0.25;
    in.sectionSpacingMm = {2.0, 2.0};
    in.sectionExtentMm = {40.0, 40.0};
    in.sectionCount = {80, 80};
    in.rangeFirst = {3, 4};
    in.rangeLast = {7, 4};
    in.hasMultiImage = true;
    in.sectionPos = 5;
    for (int ruler : {0, 2, 9}) {
        const ScreenOverlayList right = BuildTmjOverlay(Element(kTmjRightCondyleKind, QRect(0, 10, 400, 300), ruler), in);
        const auto range = LinesOf(right, kCyan, true);
        ASSERT_EQ(range.size(), 2u);
        EXPECT_EQ(range[0].line, QLine(160, 10, 160, 310));
        EXPECT_EQ(range[1].line, QLine(240, 10, 240, 310));
        const auto shown = LinesOf(right, kMagenta, true);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].line.x1(), 200);
        EXPECT_EQ(TextsOf(right), QStringList{"Right"});
    }
    ScreenOverlayElement print = Element(kTmjRightCondyleKind, QRect(0, 10, 400, 300));
    print.printing = true;
    EXPECT_TRUE(LinesOf(BuildTmjOverlay(print, in), kMagenta, true).empty());
    EXPECT_TRUE(BuildTmjOverlay(Element(kTmjLeftCondyleKind, QRect(0, 10, 400, 300)), in).Empty());
    in.rangeLast[1] = 6;
    EXPECT_EQ(TextsOf(BuildTmjOverlay(Element(kTmjLeftCondyleKind, QRect(0, 10, 400, 300)), in)), QStringList{"Left"});
}

TEST(ReportTmjOverlays, CondyleSectionsShowTheirNumberAndSideLetter)
{
    for (int kind = 0; kind <= 23; ++kind) {
        const QString expected = kind >= 4 && kind <= 12 ? "R" : kind >= 13 && kind <= 21 ? "L" : "";
        EXPECT_EQ(TmjSectionSideLetter(kind), expected) << kind;
    }
    TmjOverlayInputs in;
    in.sectionIndex = 7;
    const ScreenOverlayList list = BuildTmjOverlay(Element(15, QRect(0, 0, 100, 100), 3), in);
    EXPECT_EQ(TextsOf(list), (QStringList{"L", "7"}));
    EXPECT_EQ(list.texts[1].anchor, QPoint(100, 0));   // ruler 3: top right
}

MprOverlayInputs Mpr(double spacing)
{
    MprOverlayInputs in;
    in.extentMm = {160.0, 120.0, 100.0};
    in.spacingMm = {spacing, spacing, spacing};
    return in;
}

TEST(ReportMprOverlays, AxialSlicesOnAFittedCoronalElement)
{
    // 1 mm axial slices over 160 mm on a fitted coronal element 320 pixels high: 160 ticks 2 pixels apart.
    const ScreenOverlayList list = BuildMprOverlay(Element(2, QRect(0, 0, 240, 320)), Mpr(1.0));
    const auto axial = LinesOf(list, QColor(255, 0, 0), false);
    ASSERT_EQ(axial.size(), 160u);
    for (std::size_t k = 0; k < axial.size(); ++k)
        ASSERT_EQ(axial[k].line.y1(), int(2 * k));
    EXPECT_EQ(axial[4].line.x1() - axial[4].line.x2(), 2 * 9);
    EXPECT_EQ(axial[3].line.x1() - axial[3].line.x2(), 9);
    std::vector<int> numbers;
    for (const ScreenOverlayText& t : list.texts)
        if (t.text.toInt() > 0 && t.anchor.x() == 240 - 18)
            numbers.push_back(t.text.toInt());
    ASSERT_EQ(numbers.size(), 32u);
    EXPECT_EQ(numbers.front(), 5);
    EXPECT_EQ(numbers[1], 10);
    EXPECT_EQ(numbers.back(), 160);
    EXPECT_EQ(LinesOf(list, QColor(0, 255, 0), false).size(), 120u);
    const QStringList texts = TextsOf(list);
    EXPECT_TRUE(texts.contains("R") && texts.contains("L") && !texts.contains("A"));
}

TEST(ReportMprOverlays, RangesLettersAndTheViewsScales)
{
    MprOverlayInputs in = Mpr(2.0);
    in.first = {10, 5, 20};
    in.last = {20, 5, 30};
    // Axial: sagittal range (equal ends: one green line) over the width, coronal range over the depth.
    const ScreenOverlayList axial = BuildMprOverlay(Element(0, QRect(0, 0, 600, 500)), in);
    const auto green = LinesOf(axial, QColor(0, 255, 0), true);
    ASSERT_EQ(green.size(), 1u);
    EXPECT_EQ(green[0].line, QLine(40, 0, 40, 500));   // 60 slices over 600 pixels: slice 5 at 4 x 10
    const auto blue = LinesOf(axial, QColor(0, 0, 255), true);
    ASSERT_EQ(blue.size(), 2u);
    EXPECT_EQ(blue[0].line, QLine(0, 190, 600, 190));   // 50 slices over 500 pixels
    EXPECT_EQ(blue[1].line, QLine(0, 290, 600, 290));
    const QStringList letters = TextsOf(axial);
    for (const char* l : {"R", "L", "A", "P"})
        EXPECT_TRUE(letters.contains(l)) << l;
    // Sagittal: the coronal slices counted from the right edge, the axial ones down the height.
    const ScreenOverlayList sagittal = BuildMprOverlay(Element(1, QRect(0, 0, 500, 800)), in);
    const auto coronal = LinesOf(sagittal, QColor(0, 0, 255), true);
    ASSERT_EQ(coronal.size(), 2u);
    EXPECT_EQ(coronal[0].line.x1(), 500 - 190);
    const auto red = LinesOf(sagittal, QColor(255, 0, 0), true);
    ASSERT_EQ(red.size(), 2u);
    EXPECT_EQ(red[0].line.y1(), 90);   // 80 slices over 800 pixels
    EXPECT_TRUE(TextsOf(sagittal).contains("P"));
    // The panoramic kind gets nothing; a spacing of 0 or less no scale (the letters stay).
    EXPECT_TRUE(BuildMprOverlay(Element(3, QRect(0, 0, 500, 500)), in).Empty());
    for (double spacing : {0.0, -1.0}) {
        const ScreenOverlayList none = BuildMprOverlay(Element(0, QRect(0, 0, 500, 500)), Mpr(spacing));
        EXPECT_TRUE(none.lines.empty());
        EXPECT_EQ(none.texts.size(), 4u);
    }
    EXPECT_EQ(MprSliceCount(160, 0), 0);
    EXPECT_EQ(MprSliceCount(160, 0.3), 533);
}

TEST(ReportMprOverlays, HighlightedSliceOnScreenOnly)
{
    MprOverlayInputs in = Mpr(1.0);
    in.highlight = kMprAxial;
    in.sectionPos = 41;
    ScreenOverlayElement e = Element(1, QRect(0, 0, 300, 320));
    const auto shown = LinesOf(BuildMprOverlay(e, in), kMagenta, true);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].line.y1(), 80);
    e.printing = true;
    EXPECT_TRUE(LinesOf(BuildMprOverlay(e, in), kMagenta, true).empty());
}

TEST(ReportMprOverlays, ViewLettersOfTheCells)
{
    struct Case {
        int view, screen;
        QStringList letters;
    };
    for (const Case& c : {Case{0, 4, {"R", "L", "A", "P"}}, Case{1, 4, {"P", "A"}}, Case{2, 4, {"R", "L"}},
                          Case{0, 2, {"A", "P"}}, Case{2, 2, {}}, Case{3, 4, {}}}) {
        ScreenOverlayList list;
        AddMprViewLetters(list, QRect(0, 0, 100, 80), c.view, c.screen, 12);
        EXPECT_EQ(TextsOf(list), c.letters) << c.view << " " << c.screen;
    }
}

TEST(ReportScreenContext, TmjAndMprValuesInMillimetres)
{
    ReportScreenContext c = BuildScreenContext(3, {}, 0.25, 96, 400, 512, 512);
    TmjScreenInputs t;
    t.level = 200;
    t.sectionPosition = {80, 70};
    t.sectionSpacing = {8, 6};
    t.turned = {1, 0};
    t.viewWidth = {160, 140};
    AddTmjScreenContext(c, t, 0.25);
    EXPECT_DOUBLE_EQ(c.tmjLevelMm, 50.0);
    EXPECT_DOUBLE_EQ(c.tmjLevelMmCopy, 50.0);
    EXPECT_EQ(c.tmjLevel, 200);
    EXPECT_DOUBLE_EQ(c.tmjSectionSpacingMm[1], 1.5);
    EXPECT_DOUBLE_EQ(c.tmjSectionPositionMm[0], 20.0);
    EXPECT_EQ(c.tmjOrientation[0], 1);
    EXPECT_DOUBLE_EQ(c.tmjViewExtentMm[1], 35.0);
    const TmjOverlayInputs in = TmjOverlayInputsFrom(c, 0.25);
    EXPECT_DOUBLE_EQ(in.heightMm, 100.0);
    EXPECT_EQ(in.currentLevelNumerator / in.levelDivisor, 201);
    EXPECT_DOUBLE_EQ(in.sectionCount[1], 70.0);
    MprScreenInputs m;
    m.controlPositions = {{{10, 20}, {30, 40}, {50, 60}}};
    AddMprScreenContext(c, m, 0.5);
    EXPECT_DOUBLE_EQ(c.mprControlMm[2][1], 30.0);
    EXPECT_DOUBLE_EQ(c.mprControlMm[0][0], 5.0);
}

} // namespace
