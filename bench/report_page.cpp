// Painting a Letter report page (paper, margins, the dotted grid at its smallest drawn step, 20 container frames)
// at 40, 100 and 500 %, against QPainter drawing the same dots and lines one by one in the same run; painting an
// image element of a 1000 x 700 picture (true size with its ruler at 100 %, fitted at 150 %) against QPainter
// drawing the same source rectangle and ruler lines directly; and opening a 10-page template of 40 image elements
// of the Implant screen's panes (panoramic and axial fitted, a cross-section at true size and one fitted) over a
// 512 x 512 x 400 jaw phantom, the way the report frame opens a template, against the 40 renders of the elements'
// keys by the main window alone (goal: at most 1.2).
//   report_page [runs] [images|template]      (images, template: that part only)
#include "app/VexaLumoraApp.h"
#include "bench/BenchTiming.h"
#include "mainwnd/ReportPictureSourceMain.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/LargeBlock.h"
#include "platform/UiService.h"
#include "platform/ui/SystemMetrics.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportImageWin.h"
#include "report/model/ReportImage.h"
#include "report/model/ReportPageLayout.h"
#include "report/model/ReportTemplate.h"
#include "screens/implant/vPanDialog.h"
#include "tools/studygen/Phantom.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace vx::report;

void DrawFrames(QPainter& p, int w, int h)
{
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 20; ++i)
        p.drawRect(QRect(w * (i % 5) / 5 + 10, h * (i / 5) / 4 + 10, w / 6, h / 6));
}

// The same page drawn the plain way: every dot an ellipse call.
void PaintDirect(QPainter& p, const ReportPageLook& look, int w, int h)
{
    p.fillRect(QRect(0, 0, w, h), Qt::white);
    const ReportRect m = MarginRectPixels(look.paper, look.dpi, look.zoom);
    p.fillRect(QRect(QPoint(m.left, m.top), QPoint(m.right - 1, m.bottom - 1)), Qt::white);
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(QRect(QPoint(m.left, m.top), QPoint(m.right, m.bottom)));
    const int step = GridCellPixels(look.dpi, look.grid.spacing, look.zoom);
    p.setPen(QPen(QColor(192, 192, 192), static_cast<int>(look.zoom)));
    p.setBrush(Qt::white);
    for (int y = m.top + 1; y == m.top + 1 || y < m.bottom - 1; y += step)
        for (int x = m.left + 1; x == m.left + 1 || x < m.right - 1; x += step)
            p.drawEllipse(QRect(x - 2, y - 2, 3, 3));
    p.setPen(QPen(Qt::black, 0));
    p.drawRect(QRect(0, 0, w - 1, h - 1));
}

// An image element's paint against the plain drawing of the same source rectangle and ruler lines.
void ImageElementRuns(int runs)
{
    ReportPicture picture;
    picture.width = 1000;
    picture.height = 700;
    picture.pixels.resize(1000u * 700u * 4u);
    for (std::size_t k = 0; k < picture.pixels.size(); ++k)
        picture.pixels[k] = static_cast<std::uint8_t>(k * 7);
    const QImage source(picture.pixels.data(), 1000, 700, 4000, QImage::Format_RGB32);
    struct Case {
        const char* name;
        bool trueSize;
        double zoom;
        double w100, h100;
    };
    for (const Case& c : {Case{"true size 100%", true, 1.0, 600, 420}, Case{"fitted 150%", false, 1.5, 600, 420}}) {
        ReportImageView view;
        view.picture = &picture;
        view.trueSize = c.trueSize;
        view.anchor = kAnchorCenter;
        view.width100 = c.w100;
        view.height100 = c.h100;
        view.rulerPos = 1;   // Right-Top, in both cases
        view.trueWidth = 378;   // 100 mm at 96 dpi
        const QRect frame(0, 0, static_cast<int>(c.w100 * c.zoom), static_cast<int>(c.h100 * c.zoom));
        ReportRulerInputs in;
        in.rect = frame;
        in.zoom = c.zoom;
        QImage target(frame.size(), QImage::Format_RGB32);
        const ReportRulerList rulers = BuildReportRulers(view, in);
        const QRectF from = ImageSourceRect(view);
        // A paint takes a fraction of a millisecond: the two are timed in turn, many times, so that a busy machine
        // or a cold cache does not fall on one of them only.
        const auto [ours, direct] = vx::bench::MedianPairMs(
            std::max(runs, 400),
            [&] {
                QPainter p(&target);
                DrawReportImage(p, QRectF(frame), view, in);
            },
            [&] {
                QPainter p(&target);
                p.drawImage(QRectF(frame), source, from);
                p.setPen(QPen(Qt::yellow, 1));
                p.drawLines(rulers.lines.data(), static_cast<int>(rulers.lines.size()));
            });
        std::printf("image element %s: %.2f ms\n", c.name, ours);
        std::printf("direct image %s: %.2f ms\n", c.name, direct);
        std::printf("ratio image element %s: %.3f\n", c.name, ours / direct);
    }
}

// ---- a template of Implant elements over the real Implant screen ---------------------------------------------------

// Runs the GUI thread's events until `done` holds; false after `limitMs`.
bool PumpUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The main window's source with its renders counted.
class CountedSource final : public IReportPictureSource {
public:
    IReportPictureSource& main = MainWindowPictureSource();
    int renders = 0;
    bool tellSizes = true;   // false: as a source that cannot tell a picture's size without rendering it
    ReportPicture RenderKey(const QString& key) override
    {
        ++renders;
        return main.RenderKey(key);
    }
    std::optional<QSize> KeyPictureSize(const QString& key) override
    {
        return tellSizes ? main.KeyPictureSize(key) : std::nullopt;
    }
    double VoxelSizeMm() const override { return main.VoxelSizeMm(); }
    double ViewTrueWidth(TrueWidthFrom view) const override { return main.ViewTrueWidth(view); }
    int ImplantSectionCount() const override { return main.ImplantSectionCount(); }
    double ImplantSectionSpacing() const override { return main.ImplantSectionSpacing(); }
    int ImplantRangeFirst() const override { return main.ImplantRangeFirst(); }
    int ImplantRangeLast() const override { return main.ImplantRangeLast(); }
    int ImplantFirstSectionNumber() const override { return main.ImplantFirstSectionNumber(); }
    ImplantReportContext ImplantContext() const override { return main.ImplantContext(); }
    int ImplantNaturalWidth(int kind) const override { return main.ImplantNaturalWidth(kind); }
    std::vector<int> ImplantSectionPositions() const override { return main.ImplantSectionPositions(); }
    float ImplantSectionDistance(int window) const override { return main.ImplantSectionDistance(window); }
    int ImplantWindowSection(int window) const override { return main.ImplantWindowSection(window); }
};

std::unique_ptr<CReportFrame> ImplantReportFrame()
{
    auto frame = std::make_unique<CReportFrame>();
    if (!frame->LoadFrame(IDR_REPORT_MENU, WS_OVERLAPPEDWINDOW))
        return nullptr;
    frame->resize(1200, 900);
    frame->show();
    QCoreApplication::processEvents();
    frame->m_nScreenCode = kReportImplant;
    return frame;
}

std::vector<CReportImageWin*> ImageElements(const CReportFrame& frame)
{
    std::vector<CReportImageWin*> out;
    for (int k = 0; k < frame.GetPageCount(); ++k)
        if (CReportDoc* page = frame.GetPage(k))
            for (IReportContainer* c : page->Containers().OfKind(kImageContainer))
                if (auto* image = dynamic_cast<CReportImageWin*>(c))
                    out.push_back(image);
    return out;
}

// Ten pages of four elements each: the panoramic and the axial pane fitted with overlays, one cross-section at true
// size and one fitted, the sections changing from page to page. Written as the designer saves a report.
bool WriteImplantTemplate(const QString& path, int sections)
{
    const auto frame = ImplantReportFrame();
    if (!frame)
        return false;
    frame->OnCreateNewReport();
    frame->m_nScreenCode = kReportImplant;
    for (int p = 1; p < 10; ++p)
        frame->OnAddPage();
    for (int p = 0; p < frame->GetPageCount(); ++p) {
        CReportDoc* page = frame->GetPage(p);
        auto add = [&](int kind, bool trueSize, bool overlays, ReportRect rect) {
            ReportImageProps record;
            record.m_nSource = 1;
            record.m_nImageKind = kind;
            record.m_bTrueSize = trueSize ? 1 : 0;
            record.m_nAnchor = kAnchorCenter;
            record.m_bOverlays = overlays ? 1 : 0;
            record.m_nRulerPos = 1;
            record.m_rcSaved = rect;
            record.m_rcSavedClip = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
            return page->OpenImageContainer(record, 1.0f) != nullptr;
        };
        if (!add(1, false, true, {40, 40, 760, 340}) || !add(0, false, true, {40, 360, 400, 720}) ||
            !add(2 + p % sections, true, false, {420, 360, 620, 560}) ||
            !add(2 + (p + 5) % sections, false, false, {420, 580, 700, 860}))
            return false;
    }
    return SaveTemplate(path, frame->BuildTemplate());
}

// The template opened again and again, each time by a new report frame (made and closed untimed), against the renders
// of the opened elements' keys alone in the same run; and opened as with a source that learns every picture's size at
// scale 1 by rendering it (two renders an element).
void TemplateRuns(CVexaLumoraDlg& main, int sections, int runs, vx::bench::FailureNote& fail)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("implant.tpl"));
    if (!WriteImplantTemplate(path, sections)) {
        fail("the template could not be written");
        return;
    }
    CountedSource counted;
    // One open of the template by a new report frame: its milliseconds, the renders it asked for and its elements'
    // keys; false when it did not open with its 40 elements.
    struct Open {
        double ms = 0;
        int renders = 0;
        QStringList keys;
        std::vector<ReportImageProps> props;
    };
    auto open = [&](bool tellSizes, Open& out) {
        auto frame = ImplantReportFrame();
        if (!frame)
            return false;
        frame->m_strTemplatePath = path;
        counted.tellSizes = tellSizes;
        counted.renders = 0;
        SetReportPictureSource(&counted);
        const auto start = std::chrono::steady_clock::now();
        const int code = frame->LoadTemplate();
        out.ms = vx::bench::MillisecondsSince(start);
        SetReportPictureSource(nullptr);
        out.renders = counted.renders;
        const std::vector<CReportImageWin*> images = ImageElements(*frame);
        if (code != kTemplateRead || frame->GetPageCount() != 10 || images.size() != 40u)
            return false;
        out.keys.clear();
        out.props.clear();
        for (const CReportImageWin* image : images) {
            out.keys << ReportImageKey(image->m_props, kReportImplant, sections);
            out.props.push_back(image->m_props);
        }
        return true;
    };
    std::vector<double> told, rendered, alone;
    QStringList keys;   // the opened elements' keys
    runs = std::max(runs, 7);   // a busy machine: the median of several
    for (int run = 0; run <= runs; ++run) {   // run 0 warms up
        // The renders alone come first on every other run, so that neither side always follows the other.
        Open withSizes, withoutSizes;
        double renderMs = 0;
        auto rendersAlone = [&] {
            const auto start = std::chrono::steady_clock::now();
            for (const QString& key : keys)
                if (main.RenderImageForKey(key).nWidth <= 0)
                    fail("a key did not render");
            renderMs = vx::bench::MillisecondsSince(start);
        };
        if (run % 2 == 1 && !keys.isEmpty())
            rendersAlone();
        if (!open(true, withSizes) || !open(false, withoutSizes)) {
            fail("the template did not open with its 40 elements");
            return;
        }
        if (withSizes.keys != withoutSizes.keys)
            fail("the elements' keys differ with the sizes told");
        if (keys.isEmpty())
            keys = withSizes.keys;
        else if (keys != withSizes.keys)
            fail("the elements' keys changed between opens");
        if (run % 2 == 0 || renderMs == 0)
            rendersAlone();
        if (run == 0) {
            std::printf("template open: %d renders for 40 elements (%d without sizes told)\n", withSizes.renders,
                        withoutSizes.renders);
            // The sizes the screen tells without rendering are those of its renders at scale 1.
            for (ReportImageProps base : withSizes.props) {
                base.m_fScale = 1.0f;
                const QString key = ReportImageKey(base, kReportImplant, sections);
                const std::optional<QSize> size = main.KeyPictureSize(key);
                const CVexaLumoraDlg::KeyImage picture = main.RenderImageForKey(key);
                if (!size || size->width() != picture.nWidth || size->height() != picture.nHeight)
                    fail("a key's size told without rendering differs from its render");
            }
            continue;
        }
        told.push_back(withSizes.ms);
        rendered.push_back(withoutSizes.ms);
        alone.push_back(renderMs);
    }
    const double open1 = vx::bench::Median(told), open2 = vx::bench::Median(rendered), direct = vx::bench::Median(alone);
    std::printf("10-page template of 40 Implant elements opened: %.1f ms\n", open1);
    std::printf("the same opened with every size learnt by a render: %.1f ms\n", open2);
    std::printf("their 40 renders alone: %.1f ms\n", direct);
    std::printf("ratio template open / renders: %.3f (goal 1.2: %s)\n", open1 / direct,
                open1 / direct <= 1.2 ? "met" : "missed");
    std::printf("ratio template open, sizes by render / renders: %.3f\n", open2 / direct);
}

// The jaw phantom as the loaded study, the main window over it with the Implant screen open, then the template runs.
int ImplantTemplateBench(int runs)
{
    vx::studygen::PhantomSpec spec;
    spec.columns = spec.rows = 512;
    spec.slices = 400;
    spec.voxelSizeMm = 0.3;
    spec.sliceSpacingMm = 0.3;
    const vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);
    if (!theApp.AllocVolumeSlices(spec.slices, spec.columns, spec.rows))
        return 1;
    short** slices = theApp.m_ppSlices.load();
    for (int z = 0; z < spec.slices; ++z)
        std::memcpy(slices[z], phantom.Slice(z), sizeof(short) * std::size_t(spec.columns) * spec.rows);
    theApp.m_StudyInfo.m_nColumns = spec.columns;
    theApp.m_StudyInfo.m_nRows = spec.rows;
    theApp.m_StudyInfo.m_nNumSlices = spec.slices;
    theApp.m_StudyInfo.m_dVoxelSize = spec.voxelSizeMm;
    theApp.m_StudyInfo.m_dSliceThickness = spec.sliceSpacingMm;
    theApp.m_sVolumeMin = -1000;
    theApp.m_sVolumeMax = 3000;
    theApp.m_szStudyFolder = QDir::homePath() + QStringLiteral("/study");
    theApp.m_szWorkupFolder = theApp.m_szStudyFolder + QStringLiteral("/LoadStatus/Workup000");
    QDir().mkpath(theApp.m_szWorkupFolder);
    theApp.SetVolumeState(VOLUME_STATE_LOADED);

    vx::bench::FailureNote fail("report_page");
    CVexaLumoraDlg dlg;
    // The main window runs modally; its run does the work and ends it. Every other question gets OK.
    class Runner final : public vx::ui::Responder {
    public:
        std::function<void()> work;
        QWidget* main = nullptr;
        bool done = false;
        vx::ui::Answer Respond(const vx::ui::Interaction& in) override
        {
            vx::ui::Answer a;
            a.code = IDOK;
            if (in.kind == vx::ui::Interaction::Kind::Modal && in.window == main) {
                a.code = IDCANCEL;
                if (!done) {
                    done = true;
                    work();
                }
            } else {
                std::fprintf(stderr, "report_page: answered OK to \"%s\" %s\n", qPrintable(in.caption),
                             qPrintable(in.text));
            }
            return a;
        }
    } runner;
    runner.main = &dlg;
    runner.work = [&] {
        dlg.OnFirstPaint();
        if (!dlg.ComputePreviewProjections(TRUE))
            return fail("the Preview projections failed");
        dlg.m_nPanMethod = 1;
        dlg.RecalculatePanoramic(TRUE, FALSE);
        if (!PumpUntil([&] { return dlg.m_pPanoWorker == nullptr; }, 300000))
            return fail("the panoramic did not finish");
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
        if (!PumpUntil([&] { return dlg.m_pImplantScreen != nullptr; }, 60000))
            return fail("the Implant screen did not open");
        auto* screen = dynamic_cast<CvPanDialog*>(dlg.m_pImplantScreen);
        if (!screen || !PumpUntil([&] { return screen->m_bPanoReady != 0; }, 60000))
            return fail("the Implant screen's panoramic is not ready");
        const int sections = int(screen->m_pOrthoWindows.size());
        std::printf("Implant screen on %dx%dx%d, %d cross-sections\n", spec.columns, spec.rows, spec.slices, sections);
        if (sections < 1)
            return fail("no cross-sections");
        TemplateRuns(dlg, sections, runs, fail);
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_LEAVE_SCREEN);
    };
    vx::ui::SetResponder(&runner);
    dlg.DoModal();
    vx::ui::SetResponder(nullptr);
    if (!runner.done)
        fail("the main window did not run");
    return fail.Any() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    vx::KeepPictureMemoryWarm();   // as the program does at its start
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    vx::bench::KeepSettingsIn(root.path());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bool imagesOnly = argc > 2 && std::strcmp(argv[2], "images") == 0;
    const bool templateOnly = argc > 2 && std::strcmp(argv[2], "template") == 0;
    for (const int percent : {40, 100, 500}) {
        if (imagesOnly || templateOnly)
            break;
        ReportPageLook look;
        look.zoom = percent / 100.0f;
        look.grid.style = 3;
        look.grid.visible = true;
        // The smallest step that is drawn: floor(dpi x spacing x zoom) = 2.
        look.grid.spacing = (kMinDrawnGridStep + 0.5) / (look.dpi * look.zoom);
        const int w = static_cast<int>(PageWidthPixels(look.paper, look.dpi, look.zoom));
        const int h = static_cast<int>(PageHeightPixels(look.paper, look.dpi, look.zoom));
        QImage image(w, h, QImage::Format_RGB32);
        const double ours = vx::bench::MedianMs(runs, [&] {
            QPainter p(&image);
            PaintReportPage(p, look, w, h);
            DrawFrames(p, w, h);
        });
        const double direct = vx::bench::MedianMs(runs, [&] {
            QPainter p(&image);
            PaintDirect(p, look, w, h);
            DrawFrames(p, w, h);
        });
        std::printf("report page %d%%: %.2f ms\n", percent, ours);
        std::printf("direct dots %d%%: %.2f ms\n", percent, direct);
        std::printf("ratio report page %d%%: %.3f\n", percent, ours / direct);
    }
    if (!templateOnly)
        ImageElementRuns(runs);
    if (imagesOnly)
        return 0;
    CVexaLumoraDlg::RegisterWithApp();
    vx::ui::SetScreenForTest(1280, 1024, 24);
    return ImplantTemplateBench(runs);
}
