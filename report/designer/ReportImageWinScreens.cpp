// The image element's overlays of the TMJ and MPR screens: the lists of lines and texts the model builds from the
// launcher's screen context and the page's ranges, drawn after the rulers by painting and by print and export alike.
#include "report/designer/ReportImageWin.h"

#include "report/designer/ReportDlg.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportMultiImageWin.h"
#include "report/model/ReportMprOverlays.h"
#include "report/model/ReportTmjOverlays.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <cmath>

using namespace vx::report;

namespace {

QRect TextBox(const ScreenOverlayText& t, const QFontMetrics& fm)
{
    const QSize size(fm.horizontalAdvance(t.text) + 2, fm.height());
    int x = t.anchor.x() - size.width() / 2, y = t.anchor.y() - size.height() / 2;
    if (t.align & Qt::AlignLeft)
        x = t.anchor.x();
    else if (t.align & Qt::AlignRight)
        x = t.anchor.x() - size.width();
    if (t.align & Qt::AlignTop)
        y = t.anchor.y();
    else if (t.align & Qt::AlignBottom)
        y = t.anchor.y() - size.height();
    return QRect(QPoint(x, y), size);
}

// The lines, then the texts (Arial of their heights, on a black box when opaque), kept within `clip`.
void DrawScreenOverlayList(QPainter& painter, const ScreenOverlayList& list, const QRect& clip)
{
    if (list.Empty())
        return;
    painter.save();
    painter.setClipRect(clip.adjusted(0, 0, 1, 1));
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const ScreenOverlayLine& l : list.lines) {
        QPen pen(l.colour, l.width, l.dotted ? Qt::DotLine : Qt::SolidLine);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(l.line);
    }
    QFont font(QStringLiteral("Arial"));
    int fontHeight = -1;
    for (const ScreenOverlayText& t : list.texts) {
        if (t.text.isEmpty() || t.fontHeight <= 0)
            continue;
        if (t.fontHeight != fontHeight) {
            fontHeight = t.fontHeight;
            font.setPixelSize(fontHeight);
            painter.setFont(font);
        }
        const QRect box = TextBox(t, QFontMetrics(font, painter.device()));
        if (t.opaque)
            painter.fillRect(box, Qt::black);
        painter.setPen(t.colour);
        painter.drawText(box, Qt::AlignCenter, t.text);
    }
    painter.restore();
}

} // namespace

ScreenOverlayList CReportImageWin::ScreenOverlays(const ReportRulerInputs& in) const
{
    const int screen = ScreenCode();
    if ((screen != kReportTmj && screen != kReportMpr) || m_bFromFile || !m_pPicture || m_pPicture->Empty() ||
        !m_pPage)
        return {};
    const CReportDlg* launcher = m_pPage->m_pFrame ? m_pPage->m_pFrame->Launcher() : nullptr;
    if (!launcher)
        return {};
    const ReportImageView view = View();
    ScreenOverlayElement e;
    e.rect = in.rect;
    e.zoom = in.zoom;
    e.deviceDpi = in.deviceDpi;
    e.printing = in.printing || m_pPage->m_bPrinting;
    e.trueSize = view.trueSize;
    const QPointF crop = CropOrigin(view.anchor, m_pPicture->width, m_pPicture->height, view.width100,
                                    view.height100, view.clip);
    e.cropOrigin = QPointF(std::trunc(crop.x()), std::trunc(crop.y()));
    e.pictureWidth = m_pPicture->width;
    e.pictureHeight = m_pPicture->height;
    e.rulerPos = view.rulerPos;
    e.kind = m_props.m_nImageKind;
    const ReportScreenContext& context = launcher->ScreenContext();
    // The section a selected cell of the page marks (below 1: none).
    const double marked = m_fSectionPos >= 1.0f ? double(m_fSectionPos) : -1.0;
    if (screen == kReportTmj) {
        TmjOverlayInputs t = TmjOverlayInputsFrom(context, launcher->VoxelSize());
        // The right condyle's range is the one of the containers with the side flag set, the left one's the other;
        // sections of the left side may be counted on from 10.
        t.rangeFirst = {m_pPage->m_nSideRangeFirst, m_pPage->m_nRangeFirst};
        t.rangeLast = {m_pPage->m_nSideRangeLast, m_pPage->m_nRangeLast};
        for (int* end : {&t.rangeFirst[1], &t.rangeLast[1]})
            if (*end > kCondyleSectionsPerSide)
                *end -= kCondyleSectionsPerSide;
        t.hasMultiImage = !m_pPage->m_Containers.OfKind(kMultiImageContainer).empty();
        t.sectionPos = marked > kCondyleSectionsPerSide ? marked - kCondyleSectionsPerSide : marked;
        t.sectionIndex = m_nSectionIndex;
        return BuildTmjOverlay(e, t);
    }
    MprOverlayInputs mi;
    mi.extentMm = {context.extentSlicesMm, context.extentColumnsMm, context.extentRowsMm};
    for (std::size_t d = 0; d < 3; ++d) {
        mi.first[d] = m_pPage->m_nMprFirst[d];
        mi.last[d] = m_pPage->m_nMprLast[d];
        mi.spacingMm[d] = m_pPage->m_dMprSpacing[d];
    }
    // The direction the page's selected multi-image container shows is highlighted at its selected cell's slice.
    if (const auto* multi = dynamic_cast<const CReportMultiImageWin*>(m_pPage->m_Containers.Selected());
        multi && multi->SelectedCell() >= 0 && marked >= 1.0) {
        mi.highlight = multi->m_Props.m_nMprView;
        mi.sectionPos = marked;
    }
    return BuildMprOverlay(e, mi);
}

void CReportImageWin::DrawScreenOverlays(QPainter& painter, const ReportRulerInputs& in) const
{
    DrawScreenOverlayList(painter, ScreenOverlays(in), in.rect);
}
