// Multi-image containers: a following 3 x 7 container's fetch (21 keys rendered and copied into the container's own
// pictures, its cells rebound) against the same 21 renders alone in the same run (goal: within 1.15x), a 60-section
// range with its steering (goal: under 1 s), and one cell of a 512 x 400 picture repainted at 150 % with its
// labels and ruler (goal: under 1 ms). The renders come from a synthetic source of 512 x 400 pictures, so the figures
// are the container's own cost over whatever the screens' renderer takes.
//   report_fetch [runs]
#include "bench/BenchTiming.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportImageWin.h"
#include "report/designer/ReportMultiImageWin.h"
#include "report/model/ReportMultiImage.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace vx::report;

class SyntheticSource final : public IReportPictureSource {
public:
    SyntheticSource()
    {
        QImage image(512, 400, QImage::Format_RGB32);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 512; ++x)
                image.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
        m_picture = PictureFromRender(image.constBits(), 512, 400, 4, 1.0);
    }
    ReportPicture RenderKey(const QString&) override { return m_picture; }
    double VoxelSizeMm() const override { return 0.3; }
    double ViewTrueWidth(TrueWidthFrom) const override { return 0.0; }
    int ImplantSectionCount() const override { return 21; }
    ImplantReportContext ImplantContext() const override
    {
        ImplantReportContext c;
        c.n = 21;
        c.spacingMm = 1.0;
        for (int k = 0; k < 200; ++k)
            c.positions.push_back(5 * k);
        c.archFrontIndex = 100;
        c.firstRelative = -10;
        c.lastRelative = 10;
        c.rangeStart = 0;
        c.rangeEnd = 199;
        return c;
    }
    int CentreImplantOn(int position) override
    {
        const int previous = m_centre;
        m_centre = position;
        return previous;
    }

private:
    ReportPicture m_picture;
    int m_centre = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    vx::bench::KeepSettingsIn(settings.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    vx::bench::FailureNote fail("report_fetch");
    SyntheticSource source;
    SetReportPictureSource(&source);

    CReportMultiImageWin following(nullptr, ReportRect{10, 10, 110, 110}, 0, 3, 7, true);
    following.m_Props.m_nCells = 21;
    following.m_Props.m_bFollowScreen = 1;
    following.m_dCellWidth = 100;
    following.m_dCellHeight = 78;
    following.Create(nullptr);
    const auto [fetch, direct] = vx::bench::MedianPairMs(
        runs, [&] { following.FetchPicturesFollowing(kReportImplant, false); following.UpdateCells(); },
        [&] {
            for (int k = 1; k <= 21; ++k) {
                const ReportPicture p = source.RenderKey(MakeReportImageKey(u'I', u'c', false, k, -1, -1, 1.0));
                if (p.Empty())
                    fail("a render was empty");
            }
        });
    std::printf("following 3x7 fetch: %.3f ms\n", fetch);
    std::printf("21 direct renders: %.3f ms\n", direct);
    std::printf("ratio fetch / direct: %.3f\n", fetch / direct);

    CReportMultiImageWin range(nullptr, ReportRect{10, 10, 110, 110}, 1, 9, 7, true);
    range.m_Props.m_nCells = 60;
    range.m_Props.m_fFirst = -30;
    range.m_Props.m_fLast = 29;
    range.m_Props.m_fSpacing = 1.0f;
    range.m_dCellWidth = 100;
    range.m_dCellHeight = 78;
    range.Create(nullptr);
    const double steered = vx::bench::MedianMs(runs, [&] { range.FetchImplantPictures(); });
    std::printf("60-section range with steering: %.3f ms\n", steered);
    if (steered > 1000)
        fail("the range took more than 1 s");

    QImage target(300, 240, QImage::Format_RGB32);
    ReportCellView view;
    const ReportPicture picture = source.RenderKey(QString());
    view.picture = &picture;
    view.baseWidth = 200;
    view.baseHeight = 160;
    view.ruler = 4;
    view.trueWidth = 512 * 0.3 * 96 / 25.4;
    view.selected = true;
    const double cell = vx::bench::MedianMs(runs * 10, [&] {
        QPainter p(&target);
        DrawReportCell(p, QRect(0, 0, 300, 240), view, 1.5, 96, false);
    });
    std::printf("cell repaint at 150%%: %.3f ms\n", cell);
    SetReportPictureSource(nullptr);
    return fail.Any() ? 1 : 0;
}
