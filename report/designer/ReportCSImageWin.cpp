/*
 * Paints one picture cell of a multi-image container and passes its mouse input on. The
 * constructor fixes the cell's rectangle and its size at zoom 1.0; Create then attaches the cell
 * to its container, places it and shows it. Screen painting and printing both gather the settings
 * of cell and container through ViewOf and hand them to DrawReportCell, with different target
 * rectangles and scales. Mouse events reach the container in its own coordinates, while right
 * presses and releases are handled here to select the cell and open the menu.
 */
#include "report/designer/ReportCSImageWin.h"

#include "report/designer/ReportDoc.h"
#include "report/designer/ReportMultiImageWin.h"
#include "report/model/ReportMultiImage.h"

#include <QMouseEvent>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

using namespace vx::report;

namespace {

// A zoom of zero or less counts as 1, so callers can divide by the result.
float Zoom() { return ReportZoomFactor > 0 ? ReportZoomFactor : 1.0f; }

ReportCellView ViewOf(const CReportCSImageWin& cell)
{
    ReportCellView view;
    view.picture = cell.m_pPicture;
    view.clip = cell.m_rcClip;
    // Fractions are dropped: 151 pixels at zoom 1.5 is 100.67 at zoom 1.0, and the view gets 100.
    view.baseWidth = std::trunc(cell.m_dBaseWidth);
    view.baseHeight = std::trunc(cell.m_dBaseHeight);
    view.number = cell.m_fNumber;
    // A cell without a container keeps the view's defaults for all that the container decides.
    if (const CReportMultiImageWin* c = cell.m_pContainer) {
        view.lifeSize = c->m_Props.m_bLifeSize != 0;
        view.anchor = c->m_Props.m_nAnchor;
        view.ruler = c->m_Props.m_nRuler;
        view.trueWidth = c->m_Props.m_dTrueWidth;
        view.frameDpi = c->FrameDpi();
        view.screenCode = c->ScreenCode();
        view.view = c->m_Props.m_nMprView;
        view.selected = c->SelectedCell() == cell.m_nIndex;
    }
    return view;
}

} // namespace

CReportCSImageWin::CReportCSImageWin(const ReportPicture* picture, int left, int top, int right, int bottom, int index,
                                     float number, bool pagePixels)
    : m_pPicture(picture), m_nIndex(index), m_fNumber(number)
{
    if (picture) {
        m_nPicWidth = picture->width;
        m_nPicHeight = picture->height;
        m_nPicBytesPerPixel = picture->bytesPerPixel;
    }
    m_rcClip = {0, 0, m_nPicWidth, m_nPicHeight};
    // With no picture, or one of height 0, the aspect falls back to 1 instead of dividing by zero.
    m_fAspect = m_nPicHeight > 0 ? float(m_nPicWidth) / float(m_nPicHeight) : 1.0f;
    if (pagePixels) {
        m_fLeft = float(left);
        m_fTop = float(top);
        m_rcCell = {left, top, right, bottom};
    } else {
        const float r = ReportTemplateScale > 0 ? ReportTemplateScale : 1.0f;
        m_fLeft = left * r;
        m_fTop = top * r;
        // The size is scaled and then added to the scaled origin: at scale 1.5, left 10 and right
        // 50 become 15 and 40 * 1.5 + 15 = 75.
        m_rcCell = {int(left * r), int(top * r), int((right - left) * r + left * r), int((bottom - top) * r + top * r)};
    }
    m_fWidth = float(m_rcCell.right - m_rcCell.left);
    m_fHeight = float(m_rcCell.bottom - m_rcCell.top);
    // The size is taken back to zoom 1.0: 300 pixels at zoom 1.5 give 200, which printing
    // multiplies by its own scale.
    m_dBaseWidth = m_fWidth / Zoom();
    m_dBaseHeight = m_fHeight / Zoom();
    // Qt no longer clears the background before a paint, so the drawing has to cover the whole
    // cell.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves arrive even with no button held, so the container also hears of plain hovering.
    setMouseTracking(true);
}

bool CReportCSImageWin::Create(CReportMultiImageWin* container)
{
    m_pContainer = container;
    setParent(container);
    Place();
    show();
    return true;
}

void CReportCSImageWin::Place()
{
    setGeometry(int(m_fLeft), int(m_fTop), std::max(1, int(m_fWidth)), std::max(1, int(m_fHeight)));
}

void CReportCSImageWin::RefreshPicture()
{
    if (m_pPicture) {
        m_nPicWidth = m_pPicture->width;
        m_nPicHeight = m_pPicture->height;
        m_nPicBytesPerPixel = m_pPicture->bytesPerPixel;
    }
    repaint();
}

void CReportCSImageWin::paintEvent(QPaintEvent* /*e*/)
{
    // A paint that comes while the page is rearranging its containers is dropped.
    if (m_pContainer && m_pContainer->Page() && m_pContainer->Page()->IsRelayout())
        return;
    QPainter p(this);
    // The cell's zoom-1.0 window of the picture stretched to the zoom now, with the frame, labels and rulers: the
    // same drawing as printing's.
    const int dpi = m_pContainer ? m_pContainer->FrameDpi() : 96;
    DrawReportCell(p, QRect(0, 0, int(m_fWidth), int(m_fHeight)), ViewOf(*this), Zoom(), dpi, false);
}

void CReportCSImageWin::DrawForPrint(QPainter& painter, double scale, const ReportRect& place) const
{
    const float z = Zoom();
    const ReportRect origin = m_pContainer ? m_pContainer->m_rcContainer : ReportRect{};
    // Container and cell positions are pixels at the current zoom, so the zoom is divided out
    // first: (100 + 50) * 3 / 1.5 puts the cell at 300.
    const int x = int((origin.left + place.left) * scale / z), y = int((origin.top + place.top) * scale / z);
    const int w = int(scale * m_dBaseWidth), h = int(scale * m_dBaseHeight);
    // As the image elements print: millimetres of the page in the output's pixels, never the selection.
    const int dpi = m_pContainer ? m_pContainer->FrameDpi() : 96;
    ReportCellView view = ViewOf(*this);
    view.selected = false;
    DrawReportCell(painter, QRect(x, y, w, h), view, scale, double(dpi) * scale, true);
}

void CReportCSImageWin::Forward(QMouseEvent* e)
{
    if (!m_pContainer)
        return;
    // The cell's offset turns its own coordinates into the container's: a click at 5, 5 in a cell
    // placed at 100, 40 is passed on as 105, 45.
    const QPoint p = e->position().toPoint() + QPoint(int(m_fLeft), int(m_fTop));
    m_pContainer->CellMouse(e->type(), e->button(), p);
}

void CReportCSImageWin::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton && m_pContainer) {
        // The cell under a right click becomes the selected one before the container's menu opens.
        const int before = m_pContainer->SelectedCell();
        m_pContainer->SetSelectedCell(m_nIndex);
        // Only a real change repaints, and then just the cell that loses the selection and this
        // one.
        if (before != m_nIndex) {
            for (CReportCSImageWin* c : m_pContainer->Cells())
                if (c->m_nIndex == before)
                    c->update();
            update();
        }
        return;
    }
    Forward(e);
}

void CReportCSImageWin::mouseMoveEvent(QMouseEvent* e) { Forward(e); }

void CReportCSImageWin::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton && m_pContainer) {
        m_pContainer->SetSelectedCell(m_nIndex);
        m_pContainer->ShowPopupMenu(e->globalPosition().toPoint());
        return;
    }
    Forward(e);
}

void CReportCSImageWin::mouseDoubleClickEvent(QMouseEvent* e) { Forward(e); }
