// The TMJ and MPR image elements' overlays drawn by the element with the launcher's screen context: the VOI RL
// scale's current level on the row where the TMJ screen's level control draws its line, the MPR range lines on the
// rows and columns of the MPR screen's slice lines, the same in print, and a PDF whose scales pdftotext reads.
#include "report/designer/ReportCSImageWin.h"
#include "report/designer/ReportDlg.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportImagePropDlg.h"
#include "report/designer/ReportImageSaveDlg.h"
#include "report/designer/ReportImageWin.h"
#include "report/designer/ReportMultiImageWin.h"
#include "report/model/ReportMprOverlays.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/support/OutsideTools.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using namespace vx::report;

// Grey pictures of the study's size for every key: the TMJ overview one row per slice, the MPR views their planes.
class PlainSource final : public IReportPictureSource {
public:
    ReportPicture RenderKey(const QString&) override
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(40, 40, 40));
        return PictureFromRender(image.constBits(), image.width(), image.height(), 4, 1.0);
    }
    double VoxelSizeMm() const override { return 0.5; }
    double ViewTrueWidth(TrueWidthFrom) const override { return 0.0; }
    int ImplantSectionCount() const override { return sections; }
    int width = 160, height = 120;
    int sections = 0;
};

struct ScreenReport {
    PlainSource source;
    std::unique_ptr<CReportFrame> frame;
    std::unique_ptr<CReportDlg> launcher;
    ScreenReport(int screenCode, std::function<void(ReportLaunchSnapshot&)> fill)
    {
        SetReportPictureSource(&source);
        launcher = std::make_unique<CReportDlg>(nullptr, [screenCode, fill] {
            ReportLaunchSnapshot s;
            s.screenCode = screenCode;
            s.study.slices = 120;
            s.study.columns = 160;
            s.study.rows = 140;
            s.study.spacing[0] = s.study.spacing[1] = s.study.spacing[2] = 0.5;
            fill(s);
            return s;
        });
        launcher->CollectScreenContext();
        frame = test::NewReportFrame();
        frame->SetLauncher(launcher.get());
        frame->m_nScreenCode = screenCode;
    }
    ~ScreenReport()
    {
        frame->SetLauncher(nullptr);
        frame.reset();
        SetReportPictureSource(nullptr);
    }
    // A fitted element of a kind at a page rectangle, its rulers at a position.
    CReportImageWin* AddFitted(int kind, ReportRect rect, int ruler = 0)
    {
        vx::test::ScriptedUi ui;
        ui.SetDefault(IDOK);
        CReportImageWin* image = frame->GetShownPageDoc()->OnAddImage({rect.left, rect.top});
        EXPECT_NE(image, nullptr);
        if (!image)
            return nullptr;
        image->m_props.m_nImageKind = kind;
        image->m_props.m_bTrueSize = false;
        image->m_props.m_nRulerPos = ruler;
        image->GetScreenImage(frame->m_nScreenCode, kind);
        image->ApplyRect(rect);
        return image;
    }
};

bool Magenta(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) > 200; }

// The rows of a column band where magenta shows.
std::vector<int> MagentaRows(const QImage& image, int x0, int x1)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = x0; x < x1; ++x)
            if (Magenta(image.pixel(x, y))) {
                rows.push_back(y);
                break;
            }
    return rows;
}

QImage Render(CReportImageWin* image, double scale, QSize size)
{
    QImage target(size, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter p(&target);
    image->Render(p, scale);
    return target;
}

// The element's overlay lines of a colour as it paints them on screen (or for print) at 100 %.
std::vector<QLine> LinesOf(const CReportImageWin* image, const QColor& colour, bool printing = false)
{
    ReportRulerInputs in;
    in.rect = QRect(0, 0, image->width(), image->height());
    in.deviceDpi = 96;
    in.printing = printing;
    std::vector<QLine> lines;
    for (const ScreenOverlayLine& l : image->ScreenOverlays(in).lines)
        if (l.colour == colour)
            lines.push_back(l.line);
    return lines;
}

const QColor kMagentaLine(255, 0, 255);

// A left click on a cell of a container, as the user gives it.
void ClickCell(CReportMultiImageWin* multi, int index)
{
    QWidget* cell = multi->Cells()[std::size_t(index)];
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(3, 3), cell->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(cell, &e);
    }
}

// A left click on the page where it holds no container.
void ClickPage(CReportDoc* page)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), page->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &e);
}

TEST(ReportScreenOverlaysOutput, TheVoiRlCurrentLevelLiesWhereTheScreensLevelLineIs)
{
    // The TMJ screen's level control draws its line at trunc(level x zoom) below the overview's top: on a fitted
    // element 240 pixels high showing 120 slices, level 37 is at row 74 of the element.
    for (int level : {0, 37, 119}) {
        ScreenReport s(kReportTmj, [level](ReportLaunchSnapshot& snap) {
            snap.hasTmj = true;
            snap.tmj.level = level;
        });
        CReportImageWin* image = s.AddFitted(kTmjVoiRlKind, {100, 100, 420, 340}, 5);
        ASSERT_NE(image, nullptr);
        const int screenRow = int(level * (240.0 / 120));
        // In print as on screen: the page's print flag does not drop the current level.
        for (bool printing : {false, true}) {
            s.frame->GetShownPageDoc()->m_bPrinting = printing;
            const std::vector<int> rows = MagentaRows(Render(image, 1.0, {600, 500}), 110, 400);
            s.frame->GetShownPageDoc()->m_bPrinting = false;
            ASSERT_EQ(rows.size(), 1u) << level << " printing " << printing;
            EXPECT_NEAR(rows[0], 100 + screenRow, 1) << level;
        }
    }
}

TEST(ReportScreenOverlaysOutput, MprRangeLinesLieOnTheScreensSliceLines)
{
    // 1 mm slices (two voxels of 0.5 mm): the MPR screen draws the line of voxel v at trunc(v x zoom); slice j of
    // the range covers voxels 2 (j - 1) and 2 (j - 1) + 1, the range's line lies at its first voxel.
    ScreenReport s(kReportMpr, [](ReportLaunchSnapshot& snap) { snap.hasMpr = true; });
    CReportDoc* page = s.frame->GetShownPageDoc();
    for (int d = 0; d < 3; ++d)
        page->m_dMprSpacing[d] = 1.0;
    page->m_nMprFirst[kMprAxial] = 11;
    page->m_nMprLast[kMprAxial] = 31;
    // A coronal element showing 160 columns by 120 slices at 2 pixels per voxel.
    CReportImageWin* image = s.AddFitted(2, {50, 50, 370, 290}, 6);
    ASSERT_NE(image, nullptr);
    const QImage shot = Render(image, 1.0, {500, 400});
    std::vector<int> redRows;
    for (int y = 0; y < shot.height(); ++y) {
        int red = 0;
        for (int x = 60; x < 360; ++x)
            red += qRed(shot.pixel(x, y)) > 200 && qGreen(shot.pixel(x, y)) < 60 && qBlue(shot.pixel(x, y)) < 60;
        if (red > 20)
            redRows.push_back(y);
    }
    ASSERT_EQ(redRows.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const int voxel = 2 * ((k == 0 ? 11 : 31) - 1);
        EXPECT_NEAR(redRows[std::size_t(k)], 50 + int(voxel * 2.0), 1);
    }
}

TEST(ReportScreenOverlaysOutput, APdfOfAnMprAndATmjReportCarriesTheScalesLettersAndNumbers)
{
    const QString pdftotext = vx::test::Tool("pdftotext");
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: the PDF's texts are not read";
    struct Case {
        int screen, kind;
        QStringList words;
    };
    for (const Case& c : {Case{kReportMpr, 0, {"R", "L", "A", "P", "5", "10", "15"}},
                          Case{kReportTmj, kTmjVoiRlKind, {"P", "A", "5", "10", "115"}},
                          Case{kReportTmj, 13, {"L"}}}) {
        ScreenReport s(c.screen, [](ReportLaunchSnapshot& snap) {
            snap.hasMpr = snap.hasTmj = true;
            snap.tmj.level = 60;
        });
        for (int d = 0; d < 3; ++d)
            s.frame->GetShownPageDoc()->m_dMprSpacing[d] = 1.0;
        ASSERT_NE(s.AddFitted(c.kind, {96, 96, 576, 576}, 0), nullptr);
        QTemporaryDir dir;
        const QString pdf = dir.filePath("screen.pdf");
        vx::test::ScriptedUi ui;
        ui.SetDefault(IDOK);
        ui.AnswerPath(pdf);
        s.frame->SendMessage(WM_COMMAND, 35059, 0);
        ASSERT_TRUE(QFile::exists(pdf));
        QByteArray text;
        vx::test::RunTool(pdftotext, {pdf, "-"}, &text);
        const QStringList words = QString::fromUtf8(text).simplified().split(u' ');
        for (const QString& w : c.words)
            EXPECT_TRUE(words.contains(w)) << c.screen << " " << c.kind << " " << w.toStdString() << ": "
                                           << text.toStdString();
    }
}

TEST(ReportScreenOverlaysOutput, ASelectedMprCellMarksItsSliceOnTheOtherViewsUntilThePageIsClicked)
{
    ScreenReport s(kReportMpr, [](ReportLaunchSnapshot& snap) { snap.hasMpr = true; });
    CReportDoc* page = s.frame->GetShownPageDoc();
    CReportImageWin* axial = s.AddFitted(0, {50, 50, 370, 330}, 6);
    CReportImageWin* coronal = s.AddFitted(2, {400, 50, 720, 290}, 6);
    ASSERT_TRUE(axial && coronal);
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    // Axial slices 11 to 16 and sagittal slices 21 to 30, 1 mm apart.
    CReportMultiImageWin* axialCells =
        page->AddMultiImageRange({50, 400}, 11, 16, 6, kMprAxial, -1, -1, false, false, 8, 1, 1.0, false, -1);
    ASSERT_NE(axialCells, nullptr);
    CReportMultiImageWin* sagittalCells =
        page->AddMultiImageRange({50, 600}, 21, 30, 10, kMprSagittal, -1, -1, false, false, 8, 1, 1.0, false, -1);
    ASSERT_NE(sagittalCells, nullptr);
    auto red = [](const CReportImageWin* e) { return LinesOf(e, QColor(255, 0, 0)); };
    auto green = [](const CReportImageWin* e) { return LinesOf(e, QColor(0, 255, 0)); };
    auto dotted = [](std::vector<QLine> lines) {
        // The range's lines span the element; the ticks are short.
        std::erase_if(lines, [](const QLine& l) { return std::abs(l.dx()) < 100 && std::abs(l.dy()) < 100; });
        return lines;
    };
    const std::vector<QLine> axialRange = dotted(red(coronal));
    ASSERT_EQ(axialRange.size(), 2u);
    EXPECT_TRUE(LinesOf(coronal, kMagentaLine).empty());

    // The first and the last cell of the axial run lie on the coronal element's range lines; the axial element has
    // no axial scale and stays unmarked.
    for (const auto& [cell, line] : {std::pair{0, axialRange[0]}, std::pair{5, axialRange[1]}}) {
        ClickCell(axialCells, cell);
        EXPECT_EQ(axialCells->SelectedCell(), cell);
        EXPECT_EQ(LinesOf(coronal, kMagentaLine), std::vector<QLine>{line}) << cell;
        EXPECT_TRUE(LinesOf(axial, kMagentaLine).empty());
        EXPECT_TRUE(LinesOf(coronal, kMagentaLine, true).empty()) << "never in print";
    }
    // A cell of the sagittal run moves the mark to the sagittal scales of the axial and coronal elements.
    ClickCell(sagittalCells, 0);
    for (const CReportImageWin* e : {axial, coronal}) {
        const std::vector<QLine> sagittalRange = dotted(green(e));
        ASSERT_EQ(sagittalRange.size(), 2u);
        EXPECT_EQ(LinesOf(e, kMagentaLine), std::vector<QLine>{sagittalRange[0]});
    }
    // A click on the page drops the selection and the mark.
    ClickPage(page);
    EXPECT_EQ(sagittalCells->SelectedCell(), -1);
    EXPECT_TRUE(LinesOf(axial, kMagentaLine).empty());
    EXPECT_TRUE(LinesOf(coronal, kMagentaLine).empty());
}

TEST(ReportScreenOverlaysOutput, ASelectedTmjCellMarksItsSectionOnItsOwnCondyle)
{
    ScreenReport s(kReportTmj, [](ReportLaunchSnapshot& snap) {
        snap.hasTmj = true;
        snap.tmj.sectionSpacing = {4, 4};
        snap.tmj.viewWidth = {160, 160};
        snap.tmj.sectionPosition = {80, 80};
    });
    CReportDoc* page = s.frame->GetShownPageDoc();
    CReportImageWin* right = s.AddFitted(kTmjRightCondyleKind, {50, 50, 370, 290}, 5);
    CReportImageWin* left = s.AddFitted(kTmjLeftCondyleKind, {400, 50, 720, 290}, 5);
    ASSERT_TRUE(right && left);
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    // The right side's sections 1 to 9: its range lines are on the right condyle only.
    CReportMultiImageWin* cells = page->AddMultiImageCurrent({50, 400}, -1, -1, false, false, 8, 1, true, -1);
    ASSERT_NE(cells, nullptr);
    const std::vector<QLine> range = LinesOf(right, QColor(0, 255, 255));
    ASSERT_EQ(range.size(), 2u);
    EXPECT_TRUE(LinesOf(left, QColor(0, 255, 255)).empty());
    for (const auto& [cell, line] : {std::pair{0, range[0]}, std::pair{8, range[1]}}) {
        ClickCell(cells, cell);
        EXPECT_EQ(LinesOf(right, kMagentaLine), std::vector<QLine>{line}) << cell;
        EXPECT_TRUE(LinesOf(left, kMagentaLine).empty());
        EXPECT_TRUE(LinesOf(right, kMagentaLine, true).empty()) << "never in print";
    }
    ClickPage(page);
    EXPECT_TRUE(LinesOf(right, kMagentaLine).empty());
}

// ---- one scale for printer, PDF and page pictures ----

bool Yellow(QRgb c) { return qRed(c) > 150 && qGreen(c) > 150 && qBlue(c) < 100; }
bool Black(QRgb c) { return qRed(c) < 12 && qGreen(c) < 12 && qBlue(c) < 12; }

// What an output shows of a life-size element at a page rectangle (page pixels at 96 dpi), in millimetres.
struct Measured {
    double tickSpacingMm = 0;   // along the top ruler, over ten ticks in a row (an overlay's box may hide some)
    double tickLengthMm = 0;    // its first tick
    double boxHeightMm = 0;     // the tallest run of black: the overlay's opaque text boxes
    int ticks = 0;
};

Measured Measure(const QImage& page, int dpi, const ReportRect& at)
{
    const double pxPerPagePx = dpi / 96.0, pxPerMm = dpi / 25.4;
    const int x0 = int(at.left * pxPerPagePx), y0 = int(at.top * pxPerPagePx);
    const int x1 = int(at.right * pxPerPagePx), y1 = int(at.bottom * pxPerPagePx);
    Measured m;
    // The top ruler's ticks half a millimetre below the element's top edge.
    const int row = y0 + int(std::lround(0.5 * pxPerMm));
    std::vector<int> starts;
    for (int x = x0; x < x1 && x < page.width(); ++x)
        if (Yellow(page.pixel(x, row)) && (x == x0 || !Yellow(page.pixel(x - 1, row))))
            starts.push_back(x);
    m.ticks = int(starts.size());
    // The median of the spans of ten ticks: one tick per millimetre is ten millimetres.
    std::vector<int> spans;
    for (std::size_t k = 10; k < starts.size(); ++k)
        spans.push_back(starts[k] - starts[k - 10]);
    if (!spans.empty()) {
        std::nth_element(spans.begin(), spans.begin() + std::ptrdiff_t(spans.size() / 2), spans.end());
        m.tickSpacingMm = spans[spans.size() / 2] / 10.0 / pxPerMm;
    }
    if (!starts.empty()) {
        int y = row;
        while (y > y0 - 2 && Yellow(page.pixel(starts.front(), y - 1)))
            --y;
        int length = 0;
        while (y + length < y1 && Yellow(page.pixel(starts.front(), y + length)))
            ++length;
        m.tickLengthMm = length / pxPerMm;
    }
    int tallest = 0;
    for (int x = x0 + 2; x < x1 - 2; ++x) {
        int run = 0;
        for (int y = y0 + 2; y < y1 - 2; ++y) {
            run = Black(page.pixel(x, y)) ? run + 1 : 0;
            tallest = std::max(tallest, run);
        }
    }
    m.boxHeightMm = tallest / pxPerMm;
    return m;
}

// File > Export > Image as a BMP at one of the dialog's resolutions, chosen with the keys.
QImage ExportPageImage(CReportFrame& frame, const QString& folder, int resolutionEntry)
{
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
        if (in.kind == vx::ui::Interaction::Kind::PickFolder) {
            vx::ui::Answer a = vx::test::Code(IDOK);
            a.path = folder;
            return a;
        }
        auto* d = dynamic_cast<CReportImageSaveDlg*>(static_cast<CDialog*>(in.window));
        if (!d)
            return vx::test::Code(IDOK);
        auto* types = qobject_cast<QComboBox*>(d->GetDlgItemWidget(CReportImageSaveDlg::IDC_EXPORT_TYPE));
        QTest::keyClick(types, Qt::Key_End);   // BMP
        auto* dpi = qobject_cast<QComboBox*>(d->GetDlgItemWidget(CReportImageSaveDlg::IDC_RESOLUTION));
        QTest::keyClick(dpi, Qt::Key_Home);
        for (int k = 0; k < resolutionEntry; ++k)
            QTest::keyClick(dpi, Qt::Key_Down);
        QTest::mouseClick(qobject_cast<QAbstractButton*>(d->GetDlgItemWidget(CReportImageSaveDlg::IDC_BROWSE)),
                          Qt::LeftButton);
        qobject_cast<QLineEdit*>(d->GetDlgItemWidget(CReportImageSaveDlg::IDC_FILE_NAME))->setText("page");
        return vx::test::Code(IDOK);
    });
    EXPECT_TRUE(test::ChooseMenuCommand(frame, ID_REPORT_EXPORT_IMAGE));
    return QImage(QDir(folder).filePath("page.bmp"));
}

// One life-size element with its ruler and its screen's overlay, output as page pictures at 120, 300 and 600 dpi and
// as a PDF read back at 300 dpi: ticks 1 mm apart and 2 mm long, and the overlay's text boxes of one height, in
// every output.
TEST(ReportScreenOverlaysOutput, RulersAndOverlaysKeepTheirMillimetresInEveryOutput)
{
    const QString pdftoppm = vx::test::Tool("pdftoppm");
    struct Case {
        const char* what;
        int screen, kind;
        bool boxes;
    };
    for (const Case& c : {Case{"Preview", kReportPreview, 0, false}, Case{"Implant section", kReportImplant, 2, true},
                          Case{"TMJ", kReportTmj, 13, true}, Case{"MPR", kReportMpr, 0, true}}) {
        SCOPED_TRACE(c.what);
        ScreenReport s(c.screen, [](ReportLaunchSnapshot& snap) { snap.hasMpr = snap.hasTmj = true; });
        s.source.sections = 3;
        for (int d = 0; d < 3; ++d)
            s.frame->GetShownPageDoc()->m_dMprSpacing[d] = 1.0;
        s.frame->GetShownPageDoc()->ApplyPageSetup(6.0f, 6.0f, 0xFFFFFF, 0.25f, 0.25f, 0.25f, 0.25f, 0, true);
        // Insert > Image: the picture list's entry by the keys, overlays on, life size and the top-left ruler as
        // offered.
        {
            vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
                if (auto* dlg = dynamic_cast<CReportImagePropDlg*>(in.window)) {
                    auto* list = qobject_cast<QComboBox*>(dlg->GetDlgItemWidget(imgdlg::kPictureList));
                    for (int k = 0; k < 30 && list->currentIndex() < c.kind; ++k)
                        QTest::keyClick(list, Qt::Key_Down);
                    QTest::mouseClick(qobject_cast<QAbstractButton*>(dlg->GetDlgItemWidget(5301)), Qt::LeftButton);
                }
                return vx::test::Code(IDOK);
            });
            ASSERT_TRUE(test::ChooseMenuCommand(*s.frame, ID_REPORT_INSERT_IMAGE));
        }
        const auto images = s.frame->GetShownPageDoc()->Containers().OfKind(kImageContainer);
        ASSERT_EQ(images.size(), 1u);
        auto* image = dynamic_cast<CReportImageWin*>(images.front());
        ASSERT_TRUE(image && image->m_pPicture && image->m_props.m_bTrueSize);
        ASSERT_EQ(image->m_props.m_nImageKind, c.kind);
        const ReportRect at = image->Rect();

        std::vector<std::pair<std::string, Measured>> outputs;
        QTemporaryDir dir;
        const int resolutions[] = {120, 300, 600};
        for (int entry = 0; entry < 3; ++entry) {
            const QString folder = dir.filePath(QString::number(entry));
            QDir().mkpath(folder);
            const QImage page = ExportPageImage(*s.frame, folder, entry);
            ASSERT_FALSE(page.isNull()) << resolutions[entry];
            ASSERT_EQ(page.width(), 6 * resolutions[entry]);
            outputs.emplace_back(std::to_string(resolutions[entry]) + " dpi", Measure(page, resolutions[entry], at));
        }
        if (!pdftoppm.isEmpty()) {
            const QString pdf = dir.filePath("report.pdf");
            {
                vx::test::ScriptedUi ui;
                ui.SetDefault(IDOK);
                ui.AnswerPath(pdf);
                ASSERT_TRUE(test::ChooseMenuCommand(*s.frame, ID_REPORT_EXPORT_PDF));
            }
            ASSERT_EQ(vx::test::RunTool(pdftoppm, {"-r", "300", "-aa", "no", "-aaVector", "no", "-png", pdf,
                                                   dir.filePath("pdf")}),
                      0);
            const QStringList pngs = QDir(dir.path()).entryList({"pdf*.png"});
            ASSERT_EQ(pngs.size(), 1);
            outputs.emplace_back("PDF", Measure(QImage(dir.filePath(pngs.front())), 300, at));
        }
        const Measured& finest = outputs[2].second;
        for (const auto& [name, m] : outputs) {
            SCOPED_TRACE(name);
            const double pixelMm = 25.4 / (name == "PDF" ? 300 : std::stoi(name));
            EXPECT_GE(m.ticks, 20);
            EXPECT_NEAR(m.tickSpacingMm, 1.0, pixelMm);
            EXPECT_NEAR(m.tickLengthMm, 2.0, 2.5 * pixelMm);
            if (c.boxes) {
                EXPECT_GT(m.boxHeightMm, 3.0);
                EXPECT_NEAR(m.boxHeightMm, finest.boxHeightMm, std::max(2 * pixelMm, 0.1 * finest.boxHeightMm));
            }
        }
    }
}

} // namespace
