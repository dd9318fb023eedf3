// The image properties dialog's model: its lists, modes, enable rules and the checks of OK, in their order.
#include "report/model/ReportImagePropModel.h"

#include <gtest/gtest.h>

using namespace vx::report;
using namespace vx::report::imgdlg;

namespace {

// Baseline for a new element. Tests change members on the returned model before OnInitDialog,
// because that call fills the controls from them; OnOk later writes the controls back into the
// members.
ImagePropModel Adding(int screen)
{
    ImagePropModel m;
    m.m_nImageMode = 1;
    m.m_nScreenCode = screen;
    m.m_bTrueSize = true;
    m.m_nAnchor = 8;
    m.m_nWindow = m.m_nLevel = -1;
    m.m_bNewElement = true;
    m.m_dXInch = m.m_dYInch = 2.0;
    return m;
}

// The printable width runs from 0.25 to 8.25 inches (8.5 less the right margin), the range the
// left and width checks below run into.
const ImagePropPage kPage{8.5, 11, 0.25, 0.25, 0.25, 0.25};

} // namespace

TEST(ReportImagePropModel, ImplantRangeInMillimetresWhileOpenAndIndicesAfterOk)
{
    ImagePropModel m = Adding(kReportImplant);
    m.m_nSectionLayout = 10;
    // The spacing turns indices into millimetres: 3 x 2.5 = 7.5 and 7 x 2.5 = 17.5 are what the
    // range fields show below.
    m.m_dSectionSpacing = 2.5;
    m.m_fRangeStart = 3;
    m.m_fRangeEnd = 7;
    m.m_nFirstSection = 1;
    m.m_nLastSection = 20;
    m.m_nImagesPerRow = 5;
    m.OnInitDialog();
    const QStringList& list = m.C(kPictureList).entries;
    // Two fixed entries, ten cross-sections from the layout and FILE at the end make 13, so
    // section n sits at index n + 1.
    ASSERT_EQ(list.size(), 13);
    EXPECT_EQ(list[2], QStringLiteral("CS1"));
    EXPECT_EQ(list[11], QStringLiteral("CS10"));
    EXPECT_EQ(list[12], QStringLiteral("FILE"));
    EXPECT_EQ(m.C(kPictureList).selection, 0);
    EXPECT_FALSE(m.C(kWidth).enabled);
    m.OnImagesInRange();
    EXPECT_EQ(m.C(kRangeStart).text, QStringLiteral("7.5"));
    EXPECT_EQ(m.C(kRangeEnd).text, QStringLiteral("17.5"));
    EXPECT_FALSE(m.C(kPictureList).enabled);
    // 18.9 / 2.5 = 7.56, which has to be rounded to section 8; cutting off the fraction would give
    // 7.
    m.C(kRangeEnd).text = QStringLiteral("18.9");
    EXPECT_FALSE(m.OnOk(kPage, {}));
    EXPECT_EQ(m.m_fRangeStart, 3.0f);
    EXPECT_EQ(m.m_fRangeEnd, 8.0f);   // 7.56 rounded
    // In range mode no single picture is chosen, so OnOk stores -1 as the kind.
    EXPECT_EQ(m.m_nImageKind, -1);

    // Out of the sections: the messages with their numbers.
    m.C(kRangeStart).text = QStringLiteral("0");
    auto message = m.OnOk(kPage, {});
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Text(), QStringLiteral("Start Index should be greater than 0.0"));
    m.C(kRangeStart).text = QStringLiteral("5");
    // 60 mm at 2.5 mm a section is index 24, past the last section 20. The limit in the text is
    // exclusive, hence 21.0.
    m.C(kRangeEnd).text = QStringLiteral("60");
    message = m.OnOk(kPage, {});
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Text(), QStringLiteral("End Index should be less than 21.0"));

    // Without cross-sections (spacing 0) the range stays in indices.
    ImagePropModel none = Adding(kReportImplant);
    none.m_nImageMode = 2;
    none.m_fRangeStart = 2;
    none.m_fRangeEnd = 4;
    none.m_nImagesPerRow = 3;
    none.m_nFirstSection = 1;
    none.m_nLastSection = 9;
    none.OnInitDialog();
    EXPECT_EQ(none.C(kRangeStart).text, QStringLiteral("2.0"));
    EXPECT_FALSE(none.OnOk(kPage, {}));
    EXPECT_EQ(none.m_fRangeEnd, 4.0f);
}

TEST(ReportImagePropModel, FileNeedsBrowsingAndAnotherEntryForgetsIt)
{
    ImagePropModel m = Adding(kReportPreview);
    m.OnInitDialog();
    EXPECT_FALSE(m.C(kRange).enabled);
    EXPECT_FALSE(m.C(kAllVisible).enabled);
    EXPECT_FALSE(m.C(kBrowse).enabled);
    // The preview list has five entries with FILE last, so index 4 picks it. That turns browsing
    // on and switches off the overlay and ruler controls.
    m.OnSelectPicture(4);
    EXPECT_TRUE(m.C(kBrowse).enabled);
    EXPECT_FALSE(m.C(kOverlaysYes).enabled);
    EXPECT_FALSE(m.C(kRulerList).enabled);
    // FILE is selected but nothing has been browsed yet, so OnOk refuses; the same call passes
    // once OnBrowse has stored a path.
    auto message = m.OnOk(kPage, {});
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, 5850u);
    m.OnBrowse(QStringLiteral("/pictures/a.bmp"));
    EXPECT_EQ(m.C(kFileName).text, QStringLiteral("/pictures/a.bmp"));
    EXPECT_FALSE(m.OnOk(kPage, {}));
    EXPECT_EQ(m.m_nImageKind, 4);
    // Leaving FILE clears both the flag and the path, so the old path cannot stay behind with a
    // screen picture.
    m.OnSelectPicture(1);
    EXPECT_FALSE(m.m_bFileChosen);
    EXPECT_TRUE(m.m_szFileName.isEmpty());
    EXPECT_TRUE(m.C(kOverlaysYes).enabled);
}

TEST(ReportImagePropModel, TmjAndMprRangeChecksAndTheSpacingRescale)
{
    ImagePropModel tmj = Adding(kReportTmj);
    tmj.m_nImagesPerRow = 3;
    tmj.OnInitDialog();
    EXPECT_TRUE(tmj.C(kRightCondyle).visible);
    EXPECT_FALSE(tmj.C(kRightCondyle).enabled);
    tmj.OnImagesInRange();
    EXPECT_TRUE(tmj.m_bRightSide);
    struct Case {
        const char *start, *end;
        QString text;
    };
    // One rule is broken per row: a start below 1, an end past the nine sections of a side, then a
    // range within 1 to 9 that runs backwards.
    for (const Case& c : {Case{"0", "5", QStringLiteral("Start Index should be greater than0")},
                          Case{"1", "10", QStringLiteral("End Index should be less than 10")},
                          Case{"5", "4", QStringLiteral("Start Index should be less than End Index")}}) {
        tmj.C(kRangeStart).text = QString::fromLatin1(c.start);
        tmj.C(kRangeEnd).text = QString::fromLatin1(c.end);
        const auto message = tmj.OnOk(kPage, {});
        ASSERT_TRUE(message);
        EXPECT_EQ(message->Text(), c.text);
    }
    tmj.C(kRangeStart).text = QStringLiteral("2");
    tmj.C(kRangeEnd).text = QStringLiteral("8");
    // 2 to 8 passes the range checks, so the refusal comes from the images per row.
    tmj.C(kPerRow).text = QStringLiteral("10");
    EXPECT_EQ(tmj.OnOk(kPage, {})->id, 5852u);

    ImagePropModel mpr = Adding(kReportMpr);
    // The array holds a start and an end per view: 10 to 40 for view 0, 3 to 9 for view 1. View 2
    // is preset below to show that OnImagesInRange goes back to view 0.
    mpr.m_anMprRange[0] = 10;
    mpr.m_anMprRange[1] = 40;
    mpr.m_anMprRange[2] = 3;
    mpr.m_anMprRange[3] = 9;
    mpr.m_adMprSpacing[0] = 1.0;
    mpr.m_adMprSpacing[1] = 2.0;
    mpr.m_adMprSpacing[2] = 1.5;
    mpr.m_nView = 2;
    mpr.m_nImagesPerRow = 3;
    mpr.OnInitDialog();
    EXPECT_FALSE(mpr.C(kAllVisible).enabled);
    EXPECT_TRUE(mpr.C(kSpacingList).visible);
    EXPECT_FALSE(mpr.C(kSpacingList).enabled);
    mpr.OnImagesInRange();
    EXPECT_EQ(mpr.m_nView, 0);
    EXPECT_EQ(mpr.C(kViewList).selection, 0);
    EXPECT_EQ(mpr.C(kSpacingList).selection, 1);   // 1.0 mm
    EXPECT_EQ(mpr.C(kRangeStart).text, QStringLiteral("10"));
    // The range keeps its place in millimetres: 10 x 1.0 / 0.5 = 20 and 40 x 1.0 / 0.5 = 80.
    mpr.OnSelectSpacing(0);   // 0.5 mm: the indices double
    EXPECT_EQ(mpr.C(kRangeStart).text, QStringLiteral("20"));
    EXPECT_EQ(mpr.C(kRangeEnd).text, QStringLiteral("80"));
    // Choosing the spacing already in force must leave the range alone; a second doubling would
    // give 160.
    mpr.OnSelectSpacing(0);
    EXPECT_EQ(mpr.C(kRangeEnd).text, QStringLiteral("80"));
    mpr.OnSelectView(1);
    EXPECT_EQ(mpr.C(kRangeStart).text, QStringLiteral("3"));
    // The last sagittal index: 100 columns x 0.4 mm / 2 mm = 20.
    const ImagePropStudy study{50, 100, 80, 0.4};
    mpr.C(kRangeEnd).text = QStringLiteral("21");
    EXPECT_EQ(mpr.OnOk(kPage, study)->Text(), QStringLiteral("End Index should be less than 21"));
    mpr.C(kRangeStart).text = QStringLiteral("0");
    EXPECT_EQ(mpr.OnOk(kPage, study)->id, 5853u);
    // Both limits are inclusive: 1 and 20 pass where 0 and 21 were refused.
    mpr.C(kRangeStart).text = QStringLiteral("1");
    mpr.C(kRangeEnd).text = QStringLiteral("20");
    EXPECT_FALSE(mpr.OnOk(kPage, study));
}

TEST(ReportImagePropModel, SizeModesLocationChecksAndEditingKeepsTheMode)
{
    ImagePropModel m = Adding(kReportCeph);
    m.OnInitDialog();
    EXPECT_EQ(m.C(kAnchorList).selection, 8);
    m.OnFitToWindow();
    EXPECT_TRUE(m.C(kHeight).readOnly);
    // A fitted picture has no anchor: OnOk stores -1 whatever the list says, and OnLifeSize puts
    // the list back to 8, not to the 3 picked here.
    m.C(kAnchorList).selection = 3;
    EXPECT_FALSE(m.OnOk(kPage, {}));
    EXPECT_EQ(m.m_nAnchor, -1);
    m.OnLifeSize();
    EXPECT_EQ(m.C(kAnchorList).selection, 8);
    EXPECT_FALSE(m.C(kHeight).readOnly);
    m.C(kLeft).text = QStringLiteral("0.1");
    EXPECT_EQ(m.OnOk(kPage, {})->id, 6209u);
    m.C(kLeft).text = QStringLiteral("1");
    // 1 + 8.1 = 9.1 inches, past the right limit of 8.25.
    m.C(kWidth).text = QStringLiteral("8.1");
    EXPECT_EQ(m.OnOk(kPage, {})->id, 6213u);
    m.C(kWidth).text = QStringLiteral("x");   // not a number: 0
    EXPECT_FALSE(m.OnOk(kPage, {}));
    EXPECT_EQ(m.m_dWidthInch, 0.0);

    // Editing: no mode can be chosen; width and height can be; a file picture can browse.
    ImagePropModel edit = Adding(kReportImplant);
    edit.m_bNewElement = false;
    edit.m_nSectionLayout = 10;
    // With ten sections kind 12 is FILE (2 + 10), which is why browsing stays on although the
    // picture list is off.
    edit.m_nImageKind = 12;
    edit.m_bFileChosen = true;
    edit.m_szFileName = QStringLiteral("/p/a.jpg");
    edit.OnInitDialog();
    for (int id : {kRange, kAllVisible, kPictureList})
        EXPECT_FALSE(edit.C(id).enabled) << id;
    EXPECT_TRUE(edit.C(kWidth).enabled);
    EXPECT_TRUE(edit.C(kBrowse).enabled);
    EXPECT_EQ(edit.C(kFileName).text, QStringLiteral("/p/a.jpg"));
    EXPECT_FALSE(edit.OnOk(kPage, {}));
    // Kind and mode come through OnOk unchanged, although their controls are disabled.
    EXPECT_EQ(edit.m_nImageKind, 12);
    EXPECT_EQ(edit.m_nImageMode, 1);
}

// A new element's location: the insertion point shown in inches of the page at 100 %; after OK an edit that still
// shows its text keeps the insertion point's own pixel, a typed one gives the nearest pixel at the page's zoom.
TEST(ReportImagePropModel, NewElementLocationFromTheInsertionPointOrTheTypedInches)
{
    struct Case {
        ReportPoint at;
        float zoom;
        QString left, top;   // empty: as shown
        QString shownLeft;
        ReportPoint placed;
    };
    // Row 1: 200 / 96 = 2.083, shown as 2.08. Row 2: 3.00 x 96 = 288 and 4.5 x 96 = 432. Row 3:
    // 300 / (96 x 1.5) = 2.083, while the typed top gives 2.01 x 144 = 289.44, so 289.
    for (const Case& c : {Case{{200, 200}, 1.0f, {}, {}, QStringLiteral("2.08"), {200, 200}},
                          Case{{200, 200}, 1.0f, QStringLiteral("3.00"), QStringLiteral("4.5"), QStringLiteral("2.08"),
                               {288, 432}},
                          Case{{300, 250}, 1.5f, {}, QStringLiteral("2.01"), QStringLiteral("2.08"), {300, 289}}}) {
        ImagePropModel m = Adding(kReportPreview);
        m.SetInsertionPoint(c.at, 96, c.zoom);
        m.OnInitDialog();
        EXPECT_EQ(m.C(kLeft).text, c.shownLeft);
        if (!c.left.isEmpty())
            m.C(kLeft).text = c.left;
        if (!c.top.isEmpty())
            m.C(kTop).text = c.top;
        EXPECT_FALSE(m.OnOk(kPage, {}));
        // The point, dpi and zoom are the ones given to SetInsertionPoint, so a field left
        // untouched returns the original pixel instead of one worked back from rounded text.
        EXPECT_EQ(m.PlacementPoint(c.at, 96, c.zoom), c.placed) << c.left.toStdString() << " " << c.top.toStdString();
    }
}
