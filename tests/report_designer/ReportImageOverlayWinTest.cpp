// Image elements of Implant and MPR reports as a user meets them: Select Cross-Section Range by two clicks on the
// panoramic element and Select Range by a drag on an MPR element, the page's range and the range marks that
// follow, and the section a cross-section element shows marked on screen but never in print.
#include "report/designer/ReportCSImageWin.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportImageWin.h"
#include "report/designer/ReportMultiImageWin.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace {

using namespace vx::report;

// An Implant screen of 61 sections 10 samples apart (the first off the curve), 1 mm apart, with panoramic pictures
// of 600 x 100 and axial and cross-section pictures of 200 x 200 at the key's zoom.
class ImplantSource final : public IReportPictureSource {
public:
    ReportPicture RenderKey(const QString& key) override
    {
        double zoom = key.mid(18).toDouble();
        if (!(zoom > 0))
            zoom = 1.0;
        const bool pano = key.size() > 1 && key[1] == QLatin1Char('P');
        QImage image(std::max(1, int(std::lround((pano ? 600 : 200) * zoom))),
                     std::max(1, int(std::lround((pano ? 100 : 200) * zoom))), QImage::Format_RGB32);
        image.fill(QColor(40, 40, 40));
        return PictureFromRender(image.constBits(), image.width(), image.height(), 4, zoom);
    }
    double VoxelSizeMm() const override { return 0.1; }
    double ViewTrueWidth(TrueWidthFrom) const override { return 0.0; }
    int ImplantSectionCount() const override { return 10; }
    double ImplantSectionSpacing() const override { return spacing; }
    std::vector<int> ImplantSectionPositions() const override
    {
        std::vector<int> p;
        for (int k = 0; k <= 60; ++k)
            p.push_back(10 * (k - 1));
        return p;
    }
    float ImplantSectionDistance(int window) const override { return -3.5f + window; }
    int ImplantWindowSection(int window) const override { return 20 + window; }
    void VolumeExtentMm(double out[3]) const override
    {
        out[0] = 100;
        out[1] = 50;
        out[2] = 80;
    }
    double spacing = 1.0;
};

struct SourceScope {
    ImplantSource source;
    SourceScope() { SetReportPictureSource(&source); }
    ~SourceScope() { SetReportPictureSource(nullptr); }
};

// A multi-image container as far as the page's overlays ask: its kind.
class StubMultiImage final : public IReportContainer {
public:
    StubMultiImage() : IReportContainer(kMultiImageContainer, 1, {0, 0, 10, 10}) {}
    bool Draw(QPainter&, double) override { return true; }
    std::unique_ptr<IReportContainer> MakePasteCopy(int, ReportPoint) const override { return nullptr; }
};

void Mouse(QWidget* w, QEvent::Type type, QPoint p)
{
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void Click(QWidget* w, QPoint p)
{
    Mouse(w, QEvent::MouseButtonPress, p);
    Mouse(w, QEvent::MouseButtonRelease, p);
}

CReportImageWin* Open(CReportDoc* page, int kind, ReportRect rect, bool trueSize = false)
{
    ReportImageProps record;
    record.m_nSource = 1;
    record.m_nImageKind = kind;
    record.m_bTrueSize = trueSize ? 1 : 0;
    record.m_nRulerPos = kRulerNone;
    record.m_rcSaved = rect;
    return page->OpenImageContainer(record, 1.0f);
}

QRect Client(const CReportImageWin* image) { return QRect(0, 0, image->width(), image->height()); }

int CountColour(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

std::vector<int> ColumnsOf(const CReportImageWin* image, const QColor& colour, bool printing = false)
{
    std::vector<int> xs;
    for (const auto& l : image->Overlays(Client(image), 1.0, 96, printing).lines)
        if (l.colour == colour)
            xs.push_back(l.line.x1());
    return xs;
}

std::vector<int> CyanAt(const CReportImageWin* image) { return ColumnsOf(image, kOverlayCyan); }

// A new report of a screen with the stub source in place, at zoom 100 %.
struct ReportOf {
    SourceScope scope;
    std::unique_ptr<CReportFrame> frame;
    CReportDoc* page = nullptr;
    explicit ReportOf(int screen)
    {
        ReportZoomFactor = 1.0f;
        frame = test::NewReportFrame();
        frame->m_nScreenCode = screen;
        page = frame->GetShownPageDoc();
    }
};

} // namespace

TEST(ReportImageOverlayWin, TwoClicksOnThePanoramicSelectTheRangeAndTheMarksFollow)
{
    ReportOf report(kReportImplant);
    CReportDoc* page = report.page;
    CReportImageWin* pano = Open(page, 1, {50, 50, 650, 150});
    CReportImageWin* axial = Open(page, 0, {50, 200, 250, 400});
    ASSERT_NE(pano, nullptr);
    ASSERT_NE(axial, nullptr);
    ASSERT_EQ(pano->width(), 600);

    for (const auto& [x1, x2] : {std::pair{95, 305}, std::pair{305, 95}}) {
        page->m_nRangeFirst = page->m_nRangeLast = 0;
        pano->OnSelectRange();
        Click(pano, {x1, 40});
        EXPECT_TRUE(pano->RangeArmed());
        Click(pano, {x2, 60});
        EXPECT_FALSE(pano->RangeArmed());
        EXPECT_EQ(page->m_nRangeFirst, 11);
        EXPECT_EQ(page->m_nRangeLast, 32);
        EXPECT_EQ(pano->m_props.m_nRangeFirstNo, 11);
        EXPECT_EQ(pano->m_props.m_nRangeLastNo, 32);
        EXPECT_EQ(axial->m_props.m_nRangeFirst, 11);
        EXPECT_EQ(axial->m_props.m_nRangeLast, 32);
    }
    // No third click is taken.
    Click(pano, {500, 50});
    EXPECT_EQ(page->m_nRangeLast, 32);

    // The range ends show only once the page holds a multi-image container, each on its section's mark.
    EXPECT_TRUE(CyanAt(pano).empty());
    page->Containers().Add(std::make_unique<StubMultiImage>());
    EXPECT_EQ(CyanAt(pano), (std::vector<int>{100, 310}));
    // Equal ends: no range line.
    pano->OnSelectRange();
    Click(pano, {100, 50});
    Click(pano, {102, 50});
    EXPECT_EQ(page->m_nRangeFirst, 11);
    EXPECT_EQ(page->m_nRangeLast, 11);
    EXPECT_TRUE(CyanAt(pano).empty());
}

TEST(ReportImageOverlayWin, AShownCrossSectionIsMarkedInMagentaOnScreenNeverInPrint)
{
    ReportOf report(kReportImplant);
    CReportDoc* page = report.page;
    CReportImageWin* pano = Open(page, 1, {50, 50, 650, 150});
    CReportImageWin* section = Open(page, 4, {50, 300, 250, 500});
    ASSERT_NE(pano, nullptr);
    ASSERT_NE(section, nullptr);
    EXPECT_FLOAT_EQ(section->m_fSectionValue, -1.5f);
    const auto label = section->Overlays(Client(section), 1.0, 96, false);
    ASSERT_EQ(label.texts.size(), 1u);
    EXPECT_EQ(label.texts[0].text, "-1.5");

    // Painting the cross-section element (window 2: section 22) marks its section on the panoramic element.
    section->grab();
    EXPECT_FLOAT_EQ(pano->m_fSectionPos, 22.0f);
    const QImage shown = pano->grab().toImage();
    EXPECT_GT(CountColour(shown, qRgb(255, 0, 255)), 20);
    EXPECT_EQ(shown.pixel(300, 50), qRgb(40, 40, 40)) << "the picture under the overlay";
    // Section 22 lies at sample 210: its dotted line is every other pixel of that column.
    EXPECT_TRUE(shown.pixel(210, 10) == qRgb(255, 0, 255) || shown.pixel(210, 11) == qRgb(255, 0, 255));

    QImage printed(1400, 800, QImage::Format_RGB32);
    printed.fill(Qt::white);
    page->m_bPrinting = true;
    {
        QPainter p(&printed);
        ASSERT_TRUE(pano->Render(p, 2.0));
    }
    page->m_bPrinting = false;
    EXPECT_EQ(CountColour(printed, qRgb(255, 0, 255)), 0);
}

TEST(ReportImageOverlayWin, AClickedCellIsMarkedOnThePanoramicAtItsSectionUntilThePageIsClicked)
{
    // Sections 2 mm apart: a cell shows its section's distance, the mark goes to the section itself.
    ReportOf report(kReportImplant);
    report.scope.source.spacing = 2.0;
    CReportDoc* page = report.page;
    CReportImageWin* pano = Open(page, 1, {50, 50, 650, 150});
    ASSERT_NE(pano, nullptr);
    CReportMultiImageWin* multi =
        page->AddMultiImageRange({50, 300}, 20, 25, 6, -1, -1, -1, false, false, 8, 1, 2.0, false, -1);
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->CellCount(), 6);
    EXPECT_FLOAT_EQ(multi->Cells()[3]->m_fNumber, 46.0f);
    // Section k lies on sample 10 (k - 1): section 23 at column 220, 25 at 240.
    for (const auto& [cell, x] : {std::pair{3, 220}, std::pair{5, 240}}) {
        Click(multi->Cells()[std::size_t(cell)], {3, 3});
        EXPECT_EQ(multi->SelectedCell(), cell);
        EXPECT_EQ(ColumnsOf(pano, kOverlayMagenta), std::vector<int>{x}) << cell;
        EXPECT_TRUE(ColumnsOf(pano, kOverlayMagenta, true).empty()) << "never in print";
    }
    Click(page, {5, 5});
    EXPECT_EQ(multi->SelectedCell(), -1);
    EXPECT_TRUE(ColumnsOf(pano, kOverlayMagenta).empty());
}

TEST(ReportImageOverlayWin, ADragOnAnMprElementSetsTheRangeOfItsShape)
{
    ReportOf report(kReportMpr);
    CReportDoc* page = report.page;
    CReportImageWin* axial = Open(page, 0, {50, 50, 250, 250});
    ASSERT_NE(axial, nullptr);
    ASSERT_EQ(axial->width(), 200);
    // Spacing 2 mm: 50 sagittal slices over 200 pixels (4 each), 25 coronal ones (8 each).
    axial->OnSelectRange();
    Mouse(axial, QEvent::MouseButtonPress, {20, 90});
    Mouse(axial, QEvent::MouseButtonRelease, {10, 20});
    EXPECT_FALSE(axial->RangeArmed());
    EXPECT_EQ(page->m_nMprFirst[kMprCoronal], 2);
    EXPECT_EQ(page->m_nMprLast[kMprCoronal], 11);
    axial->OnSelectRange();
    Click(axial, {110, 30});
    Click(axial, {10, 20});
    EXPECT_EQ(page->m_nMprFirst[kMprSagittal], 3);
    EXPECT_EQ(page->m_nMprLast[kMprSagittal], 28);

    // No spacing, no range.
    page->m_dMprSpacing[kMprSagittal] = 0;
    axial->OnSelectRange();
    Click(axial, {10, 20});
    Click(axial, {150, 30});
    EXPECT_EQ(page->m_nMprLast[kMprSagittal], 28);
}
