// The main window's geometry, status line texts, memory gauge and study list caption, computed without a window.
#include "mainwnd/MainWindowLayout.h"
#include "volume/VolumeState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A client size and caption metrics, paired with the rectangles the layout must return for them.
// Right and bottom edges are exclusive, so neighbours such as the study list and the panoramic
// caption share the number 426 without overlapping.
struct LayoutCase {
    CRect client;
    MainLayoutMetrics metrics;
    CRect bottomBar, titleStudyList, studyList, titlePanoramic, panePan, titleStudyInfo, infoPanel, titleVOI, paneRL,
        paneAP, paneCC;
};

// A failure is reported at the line in this helper, not at the caller's, so `what` is what tells
// the regions apart. The check does not stop the test, and the remaining rectangles are still
// compared.
void ExpectRect(const CRect& actual, const CRect& expected, const char* what)
{
    EXPECT_EQ(actual, expected) << what << ": (" << actual.left << ", " << actual.top << ", " << actual.right << ", "
                                << actual.bottom << ")";
}

TEST(MainWindowLayout, RegionsForTwoClientSizesAndTwoMetricSets)
{
    // The expected numbers are literals, so a change to the layout arithmetic has to be matched
    // here by hand. For width 1280 the list takes a third, truncated to 426. The three lower panes
    // share 1280 - 336 = 944, a truncated 314 each: cells start at 336, 650 and 964, and each pane
    // lies one pixel inside its cell's sides, the first at 337..649.
    const LayoutCase cases[] = {
        {CRect(0, 0, 1280, 1000), {19, 2, 1}, CRect(0, 950, 1280, 1000), CRect(0, 0, 426, 19),
         CRect(0, 19, 426, 614), CRect(426, 0, 1280, 19), CRect(427, 19, 1279, 613), CRect(0, 614, 336, 633),
         CRect(2, 633, 334, 948), CRect(336, 614, 1280, 633), CRect(337, 633, 649, 949),
         CRect(651, 633, 963, 949), CRect(965, 633, 1277, 949)},
        {CRect(0, 0, 1024, 740), {20, 3, 1}, CRect(0, 684, 1024, 740), CRect(0, 0, 341, 20), CRect(0, 20, 341, 411),
         CRect(341, 0, 1024, 20), CRect(342, 20, 1023, 410), CRect(0, 411, 273, 431), CRect(2, 431, 271, 682),
         CRect(273, 411, 1024, 431), CRect(274, 431, 522, 683), CRect(524, 431, 772, 683),
         CRect(774, 431, 1022, 683)},
    };
    for (const LayoutCase& c : cases) {
        // The width names the failing case, which works as long as no two cases have the same one.
        SCOPED_TRACE(c.client.Width());
        const MainLayout l = ComputeMainLayout(c.client, c.metrics);
        ExpectRect(l.rcBottomBar, c.bottomBar, "bottom bar");
        ExpectRect(l.rcTitleStudyList, c.titleStudyList, "study list caption");
        ExpectRect(l.rcStudyList, c.studyList, "study list");
        ExpectRect(l.rcTitlePanoramic, c.titlePanoramic, "panoramic caption");
        ExpectRect(l.rcPanePan, c.panePan, "panoramic pane");
        ExpectRect(l.rcTitleStudyInfo, c.titleStudyInfo, "study information caption");
        ExpectRect(l.rcInfoPanel, c.infoPanel, "information panel");
        ExpectRect(l.rcTitleVOI, c.titleVOI, "volume of interest caption");
        ExpectRect(l.rcPaneRL, c.paneRL, "lateral pane");
        ExpectRect(l.rcPaneAP, c.paneAP, "frontal pane");
        ExpectRect(l.rcPaneCC, c.paneCC, "axial pane");
    }
}

TEST(MainWindowLayout, StatusStripControlsOfTheWideWindow)
{
    const MainLayout l = ComputeMainLayout(CRect(0, 0, 1280, 1000), {19, 2, 1});
    // Lower row 978..997, upper row 955..974.
    ExpectRect(l.rcProgress, CRect(1030, 980, 1276, 995), "progress");
    // The level box ends at 1276 like the progress bar below it. Its label ends exactly where the
    // box begins, at 1183, while the window box keeps two pixels from its own label.
    ExpectRect(l.rcLevel, CRect(1183, 955, 1276, 974), "level");
    ExpectRect(l.rcWindow, CRect(1060, 955, 1153, 974), "window");
    ExpectRect(l.rcLabelW, CRect(1033, 957, 1058, 976), "W:");
    ExpectRect(l.rcLabelL, CRect(1158, 957, 1183, 976), "L:");
    ExpectRect(l.rcFolder, CRect(251, 978, 1026, 997), "folder");
    // From here the upper row is packed leftwards with gaps of two pixels: status starts at 776,
    // mandible ends at 774 and starts at 549, maxilla ends at 547.
    ExpectRect(l.rcStatus, CRect(776, 955, 1026, 974), "status");
    ExpectRect(l.rcMandible, CRect(549, 955, 774, 974), "mandible");
    ExpectRect(l.rcMaxilla, CRect(322, 955, 547, 974), "maxilla");
    ExpectRect(l.rcVersion, CRect(8, 955, 142, 974), "version");
    // The patient name gives way to the version label.
    ExpectRect(l.rcPatientName, CRect(144, 955, 320, 974), "patient name");
}

TEST(MainWindowLayout, NoStripControlCoversAnother)
{
    for (const CRect client : {CRect(0, 0, 1280, 1000), CRect(0, 0, 1920, 1160)}) {
        const MainLayout l = ComputeMainLayout(client, {19, 2, 1});
        const std::vector<CRect> strip = {l.rcProgress, l.rcLevel,    l.rcWindow,   l.rcLabelW,
                                          l.rcLabelL,   l.rcFolder,   l.rcStatus,   l.rcMandible,
                                          l.rcMaxilla,  l.rcPatientName, l.rcVersion, l.rcGauge};
        for (size_t i = 0; i < strip.size(); ++i) {
            // An empty rectangle intersects nothing, so a control squeezed to no size would pass
            // the overlap check below unless it is caught here.
            EXPECT_FALSE(strip[i].IsRectEmpty()) << client.Width() << " control " << i;
            for (size_t j = i + 1; j < strip.size(); ++j) {
                CRect common;
                // Rectangles that only touch do not intersect, so controls may share an edge.
                EXPECT_FALSE(common.IntersectRect(strip[i], strip[j])) << client.Width() << ": " << i << " and " << j;
            }
        }
    }
}

TEST(MainWindowLayout, QCButtonSitsInTheInformationPanelsCorner)
{
    // The last argument is the margin to the panel's right and bottom edges: 334 - 2 = 332 and 948
    // - 2 = 946, less the button's 100 by 20 gives 232 and 926.
    EXPECT_EQ(PlaceQCButton(CRect(2, 633, 334, 948), 100, 20, 2), CRect(232, 926, 332, 946));
}

TEST(MainWindowStatusLine, TextForEveryVolumeState)
{
    struct Case {
        int state;
        bool slices;
        bool twoD;
        UINT id;
    };
    // With an empty volume, slices decide first, then `twoD`. Rotating and writing have a text of
    // their own only with slices and otherwise fall back to 5980, the text of a loaded volume;
    // allocated gives 5983 either way.
    const Case cases[] = {
        {VOLUME_STATE_EMPTY, true, false, 5982},      {VOLUME_STATE_EMPTY, false, true, 5980},
        {VOLUME_STATE_EMPTY, false, false, 5981},     {VOLUME_STATE_ALLOCATED, true, false, 5983},
        {VOLUME_STATE_ALLOCATED, false, false, 5983}, {VOLUME_STATE_ROTATING, true, false, 5984},
        {VOLUME_STATE_ROTATING, false, false, 5980},  {VOLUME_STATE_OPENING, false, false, 5985},
        {VOLUME_STATE_WRITING, true, false, 5986},    {VOLUME_STATE_WRITING, false, false, 5980},
        {VOLUME_STATE_LOADED, true, false, 5980},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusLineTextId(c.state, c.slices, c.twoD), c.id) << c.state << " " << c.slices << " " << c.twoD;
}

TEST(MainWindowStatusLine, MemoryGaugeParts)
{
    // 1000 MB physical (250 free), 1000 MB virtual (500 free): 0.117 pixels per MB, boundary at 125.
    const MemoryGauge g = ComputeMemoryGauge({1000, 250, 1000, 500}, 1000);
    EXPECT_EQ(g.xBoundary, 125);
    // The gauge spans 234 pixels, 8 to 242, for 2000 MB. Edges come from running sums, truncated:
    // 750 MB used ends at 8 + 87.75, so 95, and the 750 MB free in both kinds of memory ends at 8
    // + 175.5, so 183.
    EXPECT_EQ(g.rcUsedPhys, CRect(8, 983, 95, 991));
    EXPECT_EQ(g.rcFree, CRect(95, 983, 183, 991));
    EXPECT_EQ(g.rcUsedVirtual, CRect(183, 983, 242, 991));
    EXPECT_EQ(g.rcFrame, CRect(8, 982, 242, 992));

    // Little free memory: the green part shrinks to the boundary.
    const MemoryGauge full = ComputeMemoryGauge({1000, 1, 1000, 0}, 1000);
    // One free MB is about a tenth of a pixel, so the width may come out as 0 or 1, depending on
    // rounding at 125.
    EXPECT_LE(full.rcFree.Width(), 1);
    EXPECT_EQ(full.rcFree.left, 124);

    // Figures that do not add up (free above total, nothing known) stay inside the gauge.
    for (const MemoryFigures f : {MemoryFigures{100, 500, 100, 900}, MemoryFigures{}}) {
        const MemoryGauge odd = ComputeMemoryGauge(f, 1000);
        for (const CRect& r : {odd.rcUsedPhys, odd.rcFree, odd.rcUsedVirtual}) {
            // Free above total would make the used part negative (100 - 500), and the empty
            // figures give no total to scale by. Only the bounds and the edge order are checked,
            // so a part may be empty.
            EXPECT_GE(r.left, 8);
            EXPECT_LE(r.right, 242);
            EXPECT_LE(r.left, r.right);
        }
    }
}

TEST(MainWindowStatusLine, StudyListCaption)
{
    // This call and the next differ only in the computer name: a name takes precedence over the
    // update progress and raises the alert. The two spaces before the name belong to the text.
    const DatabaseCaption blocked = DatabaseChangedCaption(QStringLiteral("WS-7"), 1, 40);
    EXPECT_EQ(blocked.text, QStringLiteral("Study List updates blocked by the computer named  WS-7"));
    EXPECT_TRUE(blocked.alert);
    const DatabaseCaption updating = DatabaseChangedCaption(QString(), 1, 40);
    EXPECT_EQ(updating.text, QStringLiteral("Study List (40% Updating)"));
    EXPECT_FALSE(updating.alert);
    // With the second argument 0 the percentage is ignored, even though 40 is still passed.
    const DatabaseCaption plain = DatabaseChangedCaption(QString(), 0, 40);
    EXPECT_EQ(plain.text, QStringLiteral("Study List"));
    EXPECT_FALSE(plain.alert);
}

} // namespace
