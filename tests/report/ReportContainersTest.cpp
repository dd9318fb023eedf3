// The page's operations on its containers: fitting, the lowest bottom, ids, stacking, drawing order, hiding and
// deleting, and the markers.
#include "report/model/ReportContainers.h"
#include "tests/report/ReportPageTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

using namespace vx::report;
using vx::report::test::AddTest;
using vx::report::test::TestContainer;

// The default metrics leave a usable area of 768 x 1008: the right margin falls at 792 and the
// bottom one at 1032. The expected numbers in the tests below rest on these edges.
ReportPageMetrics Letter()   // 816 x 1056 pixels, margins at 24
{
    return ReportPageMetrics{};
}

// A container that crosses a margin but would fit is moved, never resized: 750..850 passes the
// right margin at 792, so it becomes 692..792, still 100 wide. One too large for the area is
// scaled with its proportions kept.
TEST(ReportContainers, FitToMargins)
{
    struct Case {
        ReportRect in, out;
        const char* what;
    } cases[] = {
        {{100, 100, 200, 200}, {100, 100, 200, 200}, "inside"},
        {{10, 100, 110, 200}, {24, 100, 124, 200}, "left"},
        {{100, 5, 200, 105}, {100, 24, 200, 124}, "top"},
        {{750, 100, 850, 200}, {692, 100, 792, 200}, "right"},
        {{100, 1000, 200, 1100}, {100, 932, 200, 1032}, "bottom"},
        {{-50, -50, 10, 10}, {24, 24, 84, 84}, "left and top"},
        // Too wide: scaled by 768 / 1010, 5 pixels inside the left margin, the top kept.
        {{0, 100, 1000, 200}, {29, 100, 789, 176}, "too wide"},
        // Too tall: scaled by 1008 / 2010, 5 pixels inside the top margin, the left kept.
        {{100, 0, 200, 2000}, {100, 29, 150, 1031}, "too tall"},
    };
    // In the scaled cases the divisor is the size plus 5 pixels on both sides, and fractions are
    // dropped. Too wide: 1000 * 768 / 1010 gives 760, so right is 29 + 760 = 789, and the height
    // of 100 becomes 76. Too tall: 2000 * 1008 / 2010 is 1002.98, taken as 1002, so bottom is 29 +
    // 1002 = 1031.
    for (const Case& c : cases) {
        TestContainer t(kImageContainer, 1, c.in);
        ReportPageContainers::FitContainerToMargins(t, Letter());
        EXPECT_EQ(t.Rect(), c.out) << c.what;
        // An equal rectangle is not enough here: m_nApplied must still be 0 for a container that
        // already fits.
        if (c.in == c.out) {
            EXPECT_EQ(t.m_nApplied, 0) << c.what;
        }
    }
}

TEST(ReportContainers, LowestBottomAboveAndIds)
{
    ReportPageContainers page;
    AddTest(page, kImageContainer, {100, 100, 200, 300});
    AddTest(page, kTextContainer, {300, 500, 400, 700});
    AddTest(page, kMultiImageContainer, {300, 900, 400, 1040});
    struct Case {
        int y, bottom;
    } cases[] = {{50, 1032}, {100, 1032}, {101, 300}, {600, 700}, {901, 1040}, {2000, 1040}};
    // A container counts when its top is strictly less than y, even if its bottom lies below y: at
    // 600 the text container (top 500) gives 700. At 100 the image's top is not yet above, so the
    // result falls back to the bottom margin, 1032. A bottom past that margin is returned as it
    // is, as 1040 shows.
    for (const Case& c : cases)
        EXPECT_EQ(page.GetLowestBottomAbove(c.y, Letter()), c.bottom) << c.y;

    // Ids run separately for each kind, one above the highest in use. With image 1 removed and
    // image 2 left, the next is 3, so neither the gap nor the count decides it.
    EXPECT_EQ(page.GetNextContainerId(kImageContainer), 2);
    AddTest(page, kImageContainer, {0, 0, 10, 10});
    page.Remove(kImageContainer, 1);
    EXPECT_EQ(page.GetNextContainerId(kImageContainer), 3);
    EXPECT_EQ(page.GetNextContainerId(kTextContainer), 2);
    EXPECT_EQ(page.SelectedId(), -1);
    EXPECT_FALSE(page.Remove(kImageContainer, 1));
}

// The log must be the one given to AddTest for the containers of this page, since they write to it
// as they draw. It is cleared first so that the result holds a single pass.
std::vector<std::string> DrawOrder(ReportPageContainers& page, std::vector<std::string>& log, bool* ok = nullptr)
{
    log.clear();
    QImage image(8, 8, QImage::Format_RGB32);
    QPainter p(&image);
    const bool drawn = page.DrawContainers(p, 2.0);
    if (ok)
        *ok = drawn;
    return log;
}

TEST(ReportContainers, StackingFlagsAndDrawingBottomFirst)
{
    std::vector<std::string> log;
    ReportPageContainers page;
    AddTest(page, kImageContainer, {30, 30, 60, 60}, &log);
    AddTest(page, kTextContainer, {30, 30, 60, 60}, &log);
    TestContainer* multi = AddTest(page, kMultiImageContainer, {30, 30, 60, 60}, &log);

    EXPECT_FALSE(page.BringSelectedToFront());   // nothing selected
    page.SelectContainer(kImageContainer, 1);
    ASSERT_TRUE(page.BringSelectedToFront());
    EXPECT_TRUE(page.Find(kImageContainer, 1)->IsFront());
    EXPECT_EQ(DrawOrder(page, log), (std::vector<std::string>{"draw 2:1 x2.000000", "draw 3:1 x2.000000",
                                                              "draw 1:1 x2.000000"}));
    page.SelectContainer(kMultiImageContainer, 1);
    EXPECT_FALSE(page.Find(kImageContainer, 1)->IsSelected());
    // The flag is set by hand so that sending the container to the back has something to clear.
    multi->SetFront(true);
    ASSERT_TRUE(page.SendSelectedToBack());
    EXPECT_FALSE(multi->IsFront());
    EXPECT_EQ(DrawOrder(page, log), (std::vector<std::string>{"draw 3:1 x2.000000", "draw 2:1 x2.000000",
                                                              "draw 1:1 x2.000000"}));
    // A container that cannot draw stops the walk; the ones above it stay undrawn.
    static_cast<TestContainer*>(page.Find(kTextContainer, 1))->m_bFailDraw = true;
    bool ok = true;
    // The failing text container still logs its attempt, so the list ends with it and lacks the
    // image on top.
    EXPECT_EQ(DrawOrder(page, log, &ok), (std::vector<std::string>{"draw 3:1 x2.000000", "draw 2:1 x2.000000"}));
    EXPECT_FALSE(ok);
}

TEST(ReportContainers, HideUnhideAndDeleteOneAndAll)
{
    std::vector<std::string> log;
    ReportPageContainers page;
    AddTest(page, kImageContainer, {30, 30, 60, 60}, &log);
    AddTest(page, kImageContainer, {30, 30, 60, 60}, &log);
    AddTest(page, kTextContainer, {30, 30, 60, 60}, &log);

    page.HideContainers(kImageContainer, 2, false);
    EXPECT_FALSE(page.Find(kImageContainer, 2)->IsShown());
    EXPECT_TRUE(page.Find(kImageContainer, 2)->IsCut());
    EXPECT_TRUE(page.Find(kImageContainer, 1)->IsShown());
    page.UnhideContainers(kImageContainer, 1, false);   // not cut: unchanged
    EXPECT_FALSE(page.Find(kImageContainer, 1)->IsCut());
    // With the last argument true the call covers the whole page, and kNoContainer and -1 merely
    // fill the places of kind and id.
    page.HideContainers(kNoContainer, -1, true);
    for (IReportContainer* c : page.StackingOrder())
        EXPECT_FALSE(c->IsShown());
    page.UnhideContainers(kTextContainer, 1, false);
    EXPECT_TRUE(page.Find(kTextContainer, 1)->IsShown());
    page.UnhideContainers(kNoContainer, -1, true);
    for (IReportContainer* c : page.StackingOrder())
        EXPECT_TRUE(c->IsShown() && !c->IsCut());

    page.DeleteContainers(kImageContainer, 2, false);
    // The container is told of its deletion before it is destroyed, hence two entries in this
    // order.
    EXPECT_EQ(log, (std::vector<std::string>{"delete 1:2", "free 1:2"}));
    EXPECT_EQ(page.Count(), 2u);
    page.DeleteContainers(kNoContainer, -1, true);
    EXPECT_TRUE(page.Empty());
    EXPECT_TRUE(page.StackingOrder().empty());
    // Three containers at two entries each make 6.
    EXPECT_EQ(log.size(), 6u);
}

TEST(ReportContainers, MarkersReachTheKindsOfTheirView)
{
    struct Case {
        int screen, view;
        std::vector<int> kinds;   // image kinds that get the marker
    } cases[] = {
        {kReportImplant, 0, {0, 1}}, {kReportImplant, 5, {0, 1}}, {kReportTmj, 1, {2}}, {kReportTmj, 2, {3}},
        {kReportTmj, 0, {}},         {kReportMpr, 0, {1, 2}},     {kReportMpr, 1, {0, 2}},
        {kReportMpr, 2, {0, 1}},     {kReportPreview, 0, {}},     {kReportCeph, 1, {}},
    };
    // In the kReportMpr cases the view's own number is left out of kinds 0 to 2, so view 1 marks 0
    // and 2. In the kReportTmj cases views 1 and 2 mark the kind one higher, and view 0 marks
    // none.
    for (const Case& c : cases) {
        ReportPageContainers page;
        for (int kind = 0; kind < 4; ++kind)
            AddTest(page, kImageContainer, {30, 30, 60, 60}, nullptr, kind);
        AddTest(page, kMultiImageContainer, {30, 30, 60, 60});
        page.SetImageMarker(c.screen, 42, c.view);
        std::vector<int> marked;
        // Nothing restacks the page, so the kinds are collected in the order they were added and
        // can be compared with the ascending lists above.
        for (IReportContainer* i : page.OfKind(kImageContainer))
            if (static_cast<TestContainer*>(i)->m_nMarker == 42)
                marked.push_back(i->ImageKind());
        EXPECT_EQ(marked, c.kinds) << "screen " << c.screen << " view " << c.view;
    }
}

}  // namespace
