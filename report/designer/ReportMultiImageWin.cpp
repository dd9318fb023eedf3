/*
 * Shows a grid of section or slice pictures as one element of a report page. The container owns
 * m_Pictures, and each cell holds a pointer into it, so a fetch is followed by RebindCells and
 * then UpdateCells. The constructor only sets the frame; properties, cell size or template cells,
 * and normally the pictures, must be in place before Create builds the cells. Positions and cell
 * sizes are kept both in pixels at the current zoom and at zoom 1, and ApplyZoom works from the
 * latter. Mouse drags change only m_rcDrag until Release hands it to SetRect, which sizes the
 * cells and takes the container's size back from them. Edits in the properties dialog are either
 * applied in place or make the page replace this object, after which no member may be touched.
 */
#include "report/designer/ReportMultiImageWin.h"

#include "report/designer/ReportCSImageWin.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportHandles.h"
#include "report/designer/ReportImagePropDlg.h"
#include "report/designer/ReportImageWin.h"
#include "resources/StringTable.h"
#include "uikit/MenuEx.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace vx::report;

namespace {

// Command ids that MenuItems lists and ShowPopupMenu switches on; 0 is kept for separators and for
// a menu closed without a choice.
constexpr UINT ID_MULTI_SELECT_TO_PRINT = 35133;
constexpr UINT ID_MULTI_COPY_CONTAINER = 35039;
constexpr UINT ID_MULTI_DELETE_CONTAINER = 35042;
constexpr UINT ID_MULTI_PROPERTIES = 35119;

// A zoom that is zero or negative counts as 1, so the many divisions by Zoom() have a positive
// divisor.
float Zoom() { return ReportZoomFactor > 0 ? ReportZoomFactor : 1.0f; }

// Truncates position and size separately, so a fractional position does not change the pixel size:
// x 10.7 and w 20.6 give 10 to 30, where truncating the sum 31.3 would give 31.
ReportRect RectOf(float x, float y, float w, float h)
{
    const int l = static_cast<int>(x), t = static_cast<int>(y);
    return {l, t, l + static_cast<int>(w), t + static_cast<int>(h)};
}

// The view letter of an MPR picture key; a value other than 1 or 2 gives x.
char16_t MprViewLetter(int view) { return view == 1 ? u'z' : view == 2 ? u'y' : u'x'; }

} // namespace

// Sets the frame and leaves the window hidden and without cells until Create. Rows and columns are
// raised to at least 1 because the layout code divides by them. The element starts out selected.
CReportMultiImageWin::CReportMultiImageWin(CReportDoc* page, const ReportRect& rect, int id, int rows, int columns,
                                           bool isNew)
    : QWidget(page), IReportContainer(kMultiImageContainer, id, {}), m_nRows(std::max(1, rows)),
      m_nColumns(std::max(1, columns)), m_bNew(isNew), m_pPage(page)
{
    float l = float(rect.left), t = float(rect.top), w = float(rect.right - rect.left),
          h = float(rect.bottom - rect.top);
    // A new container's rectangle is already in page pixels; a template's is in template
    // coordinates and takes the template scale first, with a scale that is not positive counting
    // as 1.
    if (!isNew) {
        const float s = ReportTemplateScale > 0 ? ReportTemplateScale : 1.0f;
        l *= s;
        t *= s;
        w *= s;
        h *= s;
    }
    m_fLeft = l;
    m_fTop = t;
    m_fWidth = std::max(1.0f, w);
    m_fHeight = std::max(1.0f, h);
    // The position at zoom 1, which ApplyZoom multiplies: a left of 300 at zoom 1.5 is kept as
    // 200.
    m_fLeft100 = l / Zoom();
    m_fTop100 = t / Zoom();
    m_fAspect = m_fWidth / m_fHeight;
    m_rcContainer = RectOf(m_fLeft, m_fTop, m_fWidth, m_fHeight);
    m_rcDrag = m_rcContainer;
    m_rect = m_rcContainer;
    m_bFront = true;
    m_bSelected = true;
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

// FreeCells empties the list as well, so running it again here after OnDeleteContainer has already
// done so deletes nothing twice.
CReportMultiImageWin::~CReportMultiImageWin() { FreeCells(); }

// Qt hides a widget when it gets a different parent, so Create calls show only after this.
void CReportMultiImageWin::SetPage(CReportDoc* page)
{
    m_pPage = page;
    setParent(page);
}

// Without a page or a frame the container behaves as on the Implant screen, which also decides how
// CellNumber counts.
int CReportMultiImageWin::ScreenCode() const
{
    return m_pPage && m_pPage->m_pFrame ? m_pPage->m_pFrame->m_nScreenCode : kReportImplant;
}

// The frame's resolution, else the page's, else 96. It is held to at least 1 because UpdateInches
// divides by it.
int CReportMultiImageWin::FrameDpi() const
{
    return m_pPage && m_pPage->m_pFrame ? std::max(1, m_pPage->m_pFrame->GetLogPixelsX())
                                        : (m_pPage ? std::max(1, m_pPage->m_nScreenDpi) : 96);
}

// The view number that goes with a marker: on the TMJ screen the side flag gives 1 or 2, on other
// screens it is the stored MPR view.
int CReportMultiImageWin::MarkerView() const
{
    if (ScreenCode() == kReportTmj)
        return m_Props.m_bSide ? 1 : 2;
    return m_Props.m_nMprView;
}

// The area in which drags and arrow keys may place the container; without a page only the largest
// rectangle coordinate limits it.
ImageBounds CReportMultiImageWin::Bounds() const
{
    if (!m_pPage)
        return {0, 0, double(kMaxRectCoordinate), double(kMaxRectCoordinate)};
    return ImageDragBounds(m_pPage->m_Paper, m_pPage->m_nScreenDpi, Zoom(), m_pPage->GetPageWidthPixels(),
                           m_pPage->GetPageHeightPixels());
}

// ---- cells ---------------------------------------------------------------------------------------------------------

void CReportMultiImageWin::FreeCells()
{
    // m_nSelectedCell keeps its value here, so code that indexes m_Cells with it must first
    // compare it with CellCount().
    for (CReportCSImageWin* cell : m_Cells)
        delete cell;
    m_Cells.clear();
}

// The number a cell shows: the range's first number plus the index, turned into millimetres on the
// Implant screen. With first -2 and spacing 1.5, cell 3 shows (-2 + 3) x 1.5 = 1.5.
float CReportMultiImageWin::CellNumber(int index) const
{
    const float n = m_Props.m_fFirst + float(index);
    return ScreenCode() == kReportImplant ? n * m_Props.m_fSpacing : n;
}

// Makes one cell for picture `index`, or one with a null picture when there are fewer pictures
// than cells. The cell gets a pointer into m_Pictures, so replacing that vector calls for
// RebindCells. `pagePixels` false means the rectangle is in template coordinates.
void CReportMultiImageWin::AddCell(int index, const QRect& rect, bool pagePixels)
{
    const ReportPicture* picture =
        index < static_cast<int>(m_Pictures.size()) ? &m_Pictures[std::size_t(index)] : nullptr;
    auto* cell = new CReportCSImageWin(picture, rect.left(), rect.top(), rect.left() + rect.width(),
                                       rect.top() + rect.height(), index, CellNumber(index), pagePixels);
    // A stored crop applies to every cell. While there is none, the first cell's own crop is
    // stored and the cells added after it take that, which keeps the crop common to the grid; cell
    // 0 must therefore be added first.
    if (m_Props.m_rcCrop.right > m_Props.m_rcCrop.left || m_Props.m_rcCrop.bottom > m_Props.m_rcCrop.top)
        cell->m_rcClip = m_Props.m_rcCrop;
    else if (index == 0)
        m_Props.m_rcCrop = cell->m_rcClip;
    cell->Create(this);
    m_Cells.push_back(cell);
}

// Replaces all cells with m_nCells new ones of one size, m_dCellWidth by m_dCellHeight, and sizes
// the container to the grid. Both the cell size and m_nCells must be set before.
void CReportMultiImageWin::BuildCells()
{
    FreeCells();
    // The count is held to what the grid and kMaxContainerCells allow, and the result is written
    // back so that later fetches make as many pictures as there are cells.
    const int count = std::clamp(m_Props.m_nCells, 0, std::min(kMaxContainerCells, m_nRows * m_nColumns));
    m_Props.m_nCells = count;
    const std::vector<QSize> sizes(std::size_t(count), QSize{int(m_dCellWidth), int(m_dCellHeight)});
    const CellGridLayout layout = LayoutCellGrid(sizes, m_nColumns, CellGap(Zoom()));
    for (int k = 0; k < count; ++k)
        AddCell(k, layout.cells[std::size_t(k)], true);
    // With no cells the frame keeps the size it had instead of shrinking to an empty layout.
    if (count > 0) {
        m_fWidth = float(layout.width);
        m_fHeight = float(layout.height);
    }
    m_fAspect = m_fHeight > 0 ? m_fWidth / m_fHeight : 1.0f;
    m_rcContainer = RectOf(m_fLeft, m_fTop, m_fWidth, m_fHeight);
    m_rect = m_rcContainer;
    Relayout();
}

// Lays the existing cells out at their present sizes. It leaves the container's own size alone, so
// SetRect and RefetchPictures recompute that after the call.
void CReportMultiImageWin::LayoutCells()
{
    std::vector<QSize> sizes;
    for (CReportCSImageWin* c : m_Cells)
        sizes.emplace_back(int(c->m_fWidth), int(c->m_fHeight));
    const CellGridLayout layout = LayoutCellGrid(sizes, m_nColumns, CellGap(Zoom()));
    for (std::size_t k = 0; k < m_Cells.size(); ++k) {
        CReportCSImageWin* c = m_Cells[k];
        const QRect& r = layout.cells[k];
        c->m_rcCell = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        c->m_fLeft = float(r.left());
        c->m_fTop = float(r.top());
        // The sizes at zoom 1 are derived anew from the present ones, as this runs after the cells
        // themselves were resized; without it the next ApplyZoom would bring the old sizes back.
        c->m_dBaseWidth = c->m_fWidth / Zoom();
        c->m_dBaseHeight = c->m_fHeight / Zoom();
        c->Place();
        c->update();
    }
}

// Cells of a template keep their stored rectangles instead of being laid out in a grid. Records
// beyond what the grid or kMaxContainerCells allows are dropped.
void CReportMultiImageWin::CreateCellsFromTemplate(const std::vector<ReportCellRecord>& cells)
{
    FreeCells();
    const int count = std::min<int>(static_cast<int>(cells.size()), std::min(kMaxContainerCells, m_nRows * m_nColumns));
    for (int k = 0; k < count; ++k) {
        const ReportRect& r = cells[std::size_t(k)].rect;
        AddCell(k, QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), false);
    }
    m_Props.m_nCells = count;
}

// Must run after m_Pictures is reassigned, since the cells' old pointers may refer to freed
// storage. The numbers are renewed too, because a fetch can change m_fFirst.
void CReportMultiImageWin::RebindCells()
{
    for (CReportCSImageWin* c : m_Cells) {
        c->m_pPicture = c->m_nIndex < static_cast<int>(m_Pictures.size()) ? &m_Pictures[std::size_t(c->m_nIndex)]
                                                                          : nullptr;
        c->m_fNumber = CellNumber(c->m_nIndex);
    }
}

// Selects the container in its page, builds its cells and shows it. A new container lays out a
// fresh grid, a template's one uses m_TemplateCells. It fetches no pictures: cells show what
// m_Pictures holds by now.
bool CReportMultiImageWin::Create(CReportDoc* page)
{
    if (page)
        SetPage(page);
    m_fAspect = m_fHeight > 0 ? m_fWidth / m_fHeight : 1.0f;
    if (m_pPage)
        m_pPage->Containers().SelectContainer(kMultiImageContainer, m_nId);
    // Only the column count is taken from the result, and it must be settled before the cells are
    // built because the layout wraps by it.
    const GridShape g = ShrinkOneRow({m_nRows, m_nColumns}, m_Props.m_nCells);
    m_nColumns = g.columns;
    if (m_bNew)
        BuildCells();
    else
        CreateCellsFromTemplate(m_TemplateCells);
    // The template's cell records are needed just for this build.
    m_TemplateCells.clear();
    m_rect = m_rcContainer;
    Relayout();
    raise();
    // Without a page the widget has no place to appear and stays hidden.
    if (m_pPage)
        show();
    return true;
}

// Gives the widget the container's rectangle, at least one pixel each way so that a collapsed
// frame still has a valid geometry.
void CReportMultiImageWin::Relayout()
{
    setGeometry(QRect(m_rcContainer.left, m_rcContainer.top, std::max(1, m_rcContainer.right - m_rcContainer.left),
                      std::max(1, m_rcContainer.bottom - m_rcContainer.top)));
    update();
}

// Turns pixels into the inches the properties dialog shows: at 96 dpi and zoom 1.5, a left of 288
// is 288 / 144 = 2 inches. Only the half asked for is renewed, so an unchanged value is not
// rounded again through whole pixels.
void CReportMultiImageWin::UpdateInches(bool position, bool size)
{
    const double d = FrameDpi() * double(Zoom());
    if (position) {
        m_dXInch = m_rcContainer.left / d;
        m_dYInch = m_rcContainer.top / d;
    }
    if (size) {
        m_dWidthInch = (m_rcContainer.right - m_rcContainer.left) / d;
        m_dHeightInch = (m_rcContainer.bottom - m_rcContainer.top) / d;
    }
}

// ---- geometry ------------------------------------------------------------------------------------------------------

void CReportMultiImageWin::SetRect(const ReportRect& rect)
{
    // Moves or resizes the container. Hiding the handles also drops the selected cell and its
    // marker, so callers that want the selection kept call ShowHandles(true) afterwards. The size
    // that results can differ from the one requested, because it is rebuilt from whole cells.
    ShowHandles(false);
    const int newW = rect.right - rect.left, newH = rect.bottom - rect.top;
    const int dw = newW - int(m_fWidth), dh = newH - int(m_fHeight);
    const float z = Zoom();
    const bool life = m_Props.m_bLifeSize != 0;
    // Only a change of size touches the cells; a plain move goes to the other branch and keeps
    // them as they are.
    if ((dw != 0 || dh != 0) && !m_Cells.empty()) {
        // The height change is shared by the rows: 30 pixels more over 3 rows makes each cell 10
        // taller.
        const float stepH = float(dh) / float(m_nRows);
        for (CReportCSImageWin* c : m_Cells) {
            c->m_fHeight = std::max(1.0f, c->m_fHeight + stepH);
            // Fitted pictures keep their shape, so the width follows the height and the requested
            // width is not used. With aspect 1.5, a step of 10 adds 15; a step of -3 gives -4.5,
            // which floor turns into -5.
            if (!life)
                c->m_fWidth = std::max(1.0f, c->m_fWidth + std::floor(stepH * c->m_fAspect));
            else
                c->m_fWidth = std::max(1.0f, c->m_fWidth + float(dw) / float(m_nColumns));
            // At true size with this anchor, moving the left or top edge shifts the visible part
            // of each picture by the cell's share: the left edge going from 100 to 130 over 3
            // columns shifts the crop by 10. Integer division drops the rest.
            if (life && m_Props.m_nAnchor == kAnchorClip) {
                const int mx = (rect.left - int(m_fLeft)) / m_nColumns, my = (rect.top - int(m_fTop)) / m_nRows;
                c->m_rcClip.left += mx;
                c->m_rcClip.right += mx;
                c->m_rcClip.top += my;
                c->m_rcClip.bottom += my;
            }
        }
        // The stored crop follows the cells, so a template or a pasted copy shows the same part of
        // the pictures.
        m_Props.m_rcCrop = m_Cells.front()->m_rcClip;
        LayoutCells();
        // The container closes exactly around its cells: two columns of 100 with a gap of 4 make
        // 204, whatever width was requested.
        const CReportCSImageWin* c0 = m_Cells.front();
        m_fWidth = float((m_nColumns - 1) * CellGap(z) + int(c0->m_fWidth) * m_nColumns);
        m_fHeight = float((m_nRows - 1) * CellGap(z) + int(c0->m_fHeight) * m_nRows);
        m_fAspect = m_fWidth / std::max(1.0f, m_fHeight);
        m_rcContainer = RectOf(float(rect.left), float(rect.top), m_fWidth, m_fHeight);
    } else {
        m_rcContainer = rect;
        m_fWidth = float(newW);
        m_fHeight = float(newH);
    }
    // Snapping may change m_rcContainer, so it comes before the position is compared and stored
    // below.
    if (m_pPage && m_pPage->m_bSnapToGrid) {
        SnapToGrid();
        const int grow = static_cast<int>(m_pPage->m_nScreenDpi * m_pPage->m_dGridSpacing * z + 0.5);
        m_pPage->update(QRect(m_rcContainer.left - grow, m_rcContainer.top - grow,
                              int(m_fWidth) + 2 * grow, int(m_fHeight) + 2 * grow));
    }
    // Compared while m_fLeft and m_fTop still hold the old position.
    const bool moved = m_rcContainer.left != int(m_fLeft) || m_rcContainer.top != int(m_fTop);
    m_fLeft = float(m_rcContainer.left);
    m_fTop = float(m_rcContainer.top);
    // Without renewing the position at zoom 1, the next zoom change would put the container back
    // where it was.
    m_fLeft100 = m_fLeft / z;
    m_fTop100 = m_fTop / z;
    UpdateInches(moved, dw != 0 || dh != 0);
    m_rect = m_rcContainer;
    m_rcDrag = m_rcContainer;
    Relayout();
    if (m_pPage)
        m_pPage->update();
}

// The rectangle stays as it is when SnapImageToGrid returns nothing.
void CReportMultiImageWin::SnapToGrid()
{
    if (!m_pPage)
        return;
    if (const auto snapped = SnapImageToGrid(m_rcContainer, m_pPage->m_Paper, m_pPage->m_dGridSpacing,
                                             m_pPage->m_nScreenDpi, Zoom()))
        m_rcContainer = *snapped;
}

// Recomputes everything from the values at zoom 1, so the previous zoom is not needed and repeated
// zooming does not pile up rounding.
void CReportMultiImageWin::ApplyZoom(float /*previousZoom*/, float zoom)
{
    const float z = zoom > 0 ? zoom : 1.0f;
    m_fLeft = m_fLeft100 * z;
    m_fTop = m_fTop100 * z;
    for (CReportCSImageWin* c : m_Cells) {
        // The base size is cut to whole pixels before scaling and the product again after it:
        // 100.6 at zoom 1.5 becomes 100, then 150.
        c->m_fWidth = float(int(z * int(c->m_dBaseWidth)));
        c->m_fHeight = float(int(z * int(c->m_dBaseHeight)));
    }
    std::vector<QSize> sizes;
    for (CReportCSImageWin* c : m_Cells)
        sizes.emplace_back(int(c->m_fWidth), int(c->m_fHeight));
    // The same placement as in LayoutCells, which is not called because it would overwrite the
    // base sizes with values derived from these rounded ones.
    const CellGridLayout layout = LayoutCellGrid(sizes, m_nColumns, CellGap(z));
    for (std::size_t k = 0; k < m_Cells.size(); ++k) {
        CReportCSImageWin* c = m_Cells[k];
        const QRect& r = layout.cells[k];
        c->m_rcCell = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        c->m_fLeft = float(r.left());
        c->m_fTop = float(r.top());
        c->Place();
    }
    if (!m_Cells.empty()) {
        m_fWidth = float(layout.width);
        m_fHeight = float(layout.height);
    }
    m_fAspect = m_fWidth / std::max(1.0f, m_fHeight);
    m_rcContainer = RectOf(m_fLeft, m_fTop, m_fWidth, m_fHeight);
    m_rect = m_rcContainer;
    m_rcDrag = m_rcContainer;
    Relayout();
}

// ---- selection -----------------------------------------------------------------------------------------------------

void CReportMultiImageWin::SetMarkerFromCell()
{
    // Tells the page which section or slice is selected: with a first number of 5, the cell of
    // index 2 marks 7. When no valid cell is selected, the page's marker is cleared for this view.
    if (!m_pPage)
        return;
    // The cell's section or slice as the page counts its ranges: the number an Implant cell shows is in mm.
    if (m_nSelectedCell >= 0 && m_nSelectedCell < CellCount())
        m_pPage->SetImageMarker(int(std::lround(m_Props.m_fFirst)) + m_Cells[std::size_t(m_nSelectedCell)]->m_nIndex,
                                MarkerView());
    else
        m_pPage->SetImageMarker(kNoImageMarker, MarkerView());
}

// Selects or deselects the container together with its cells: showing the handles picks the first
// cell, hiding them leaves no cell selected. It does not touch m_bHandlesShown, which paintEvent
// also requires; SetHandlesVisible sets both.
void CReportMultiImageWin::ShowHandles(bool show)
{
    if (show) {
        m_bSelected = true;
        update();
        if (!m_Cells.empty()) {
            m_nSelectedCell = 0;
            m_Cells.front()->update();
            SetMarkerFromCell();
        }
        return;
    }
    const int before = m_nSelectedCell;
    m_bSelected = false;
    m_nSelectedCell = -1;
    if (before >= 0 && before < CellCount())
        m_Cells[std::size_t(before)]->update();
    // m_nSelectedCell is already -1 here, so this clears the marker. It is skipped when no cell
    // was selected, which leaves a marker set by another element alone.
    if (before >= 0)
        SetMarkerFromCell();
    update();
    // The page is repainted 50 pixels beyond the frame on each side.
    if (m_pPage)
        m_pPage->update(QRect(int(m_fLeft) - 50, int(m_fTop) - 50, int(m_fWidth) + 100, int(m_fHeight) + 100));
}

void CReportMultiImageWin::SetHandlesVisible(bool show)
{
    m_bHandlesShown = show;
    ShowHandles(show);
}

// Indexes out of range go to the nearest cell. The old and the new cell are both repainted, and
// the marker is set last because it reads m_nSelectedCell.
void CReportMultiImageWin::SelectCell(int index)
{
    if (m_Cells.empty())
        return;
    const int before = m_nSelectedCell;
    m_nSelectedCell = std::clamp(index, 0, CellCount() - 1);
    if (before >= 0 && before < CellCount())
        m_Cells[std::size_t(before)]->update();
    m_Cells[std::size_t(m_nSelectedCell)]->update();
    SetMarkerFromCell();
}

// A container without a page stays invisible even when it is flagged as shown.
void CReportMultiImageWin::SetShown(bool shown)
{
    IReportContainer::SetShown(shown);
    setVisible(shown && m_pPage);
}

// ---- painting and printing -----------------------------------------------------------------------------------------

void CReportMultiImageWin::paintEvent(QPaintEvent* /*e*/)
{
    // Nothing is painted while the page is laying itself out.
    if (m_pPage && m_pPage->IsRelayout())
        return;
    QPainter p(this);
    // The whole area must be filled, since WA_OpaquePaintEvent tells Qt not to erase the
    // background first. The black remains visible in the gaps between the cells.
    p.fillRect(rect(), Qt::black);
    if (m_bSelected && m_bHandlesShown) {
        DrawImageHandles(p, width(), height(), ReportHandleSize > 0 ? ReportHandleSize : 8);
        // Key events go to the widget with the focus, so the selected container takes it here for
        // its arrow, Delete and Ctrl shortcuts.
        if (!hasFocus() && isVisible())
            setFocus();
    }
}

// Prints the cells ticked for printing. Rectangles are in pixels at the current zoom, so they are
// divided by it before the target scale applies: a left of 150 at zoom 1.5 and scale 4 lands at
// 400.
bool CReportMultiImageWin::DrawToDC(QPainter& painter, double scale)
{
    const float z = Zoom();
    std::vector<bool> print;
    for (const CReportCSImageWin* c : m_Cells)
        print.push_back(c->m_bPrint);
    const int h0 = m_Cells.empty() ? 0 : int(m_Cells.front()->m_fHeight);
    const PrintPlan plan = PlanPrintedCells(print, m_nColumns, m_nRows, int(m_fHeight), h0, CellGap(z));
    const QRect black(int(m_rcContainer.left * scale / z), int(m_rcContainer.top * scale / z),
                      int(m_fWidth * scale / z), int(plan.blackHeight * scale / z));
    // With no cell to print not even the black ground is drawn.
    if (plan.rowsUsed > 0)
        painter.fillRect(black, Qt::black);
    // A cell may be printed in another cell's place: pc.cell says whose picture is drawn, pc.place
    // whose rectangle it goes into.
    for (const PrintedCell& pc : plan.cells)
        m_Cells[std::size_t(pc.cell)]->DrawForPrint(painter, scale, m_Cells[std::size_t(pc.place)]->m_rcCell);
    return true;
}

// ---- pictures ------------------------------------------------------------------------------------------------------

QString CReportMultiImageWin::KeyFor(char16_t screenLetter, char16_t viewLetter, int index) const
{
    // The key carries all that the rendered picture depends on here: overlays, window, level and
    // zoom. A change of one of them needs a new fetch, while the ruler is not part of it and needs
    // only a repaint.
    return MakeReportImageKey(screenLetter, viewLetter, m_Props.m_bOverlays != 0, index, m_Props.m_nWindow,
                              m_Props.m_nLevel, m_Props.m_fKeyZoom);
}

// Stores the picture for one cell. A cell number outside m_Pictures is ignored, so the caller must
// size the vector first; an empty result leaves the cell with an empty picture.
void CReportMultiImageWin::Render(int cell, const QString& key)
{
    if (cell < 0 || cell >= static_cast<int>(m_Pictures.size()))
        return;
    ReportPicture picture = ReportPictureSource().RenderKey(key);
    m_Pictures[std::size_t(cell)] = picture.Empty() ? ReportPicture{} : std::move(picture);
}

// Fetches the pictures that the screen itself shows now, counted from its first one. On the TMJ
// screen the sections of the side without the flag start at 10, hence the 9 added: its first cell
// asks for 0 + 1 + 9 = 10.
void CReportMultiImageWin::FetchPicturesFollowing(int screenCode, bool side)
{
    // A negative count would become a huge one when cast to an unsigned size.
    m_Pictures.assign(std::size_t(std::max(0, m_Props.m_nCells)), ReportPicture{});
    for (int k = 0; k < m_Props.m_nCells; ++k) {
        if (screenCode == kReportTmj)
            Render(k, KeyFor(u'T', u'O', k + 1 + (side ? 0 : 9)));
        else
            Render(k, KeyFor(u'I', u'c', k + 1));
    }
}

// Fetches a fixed range of TMJ sections. With a first section of 3, the first cell asks for 2 + 0
// + 1 = 3 when the side flag is set and for 12 when it is not.
void CReportMultiImageWin::FetchTmjPictures()
{
    m_Pictures.assign(std::size_t(std::max(0, m_Props.m_nCells)), ReportPicture{});
    for (int k = 0; k < m_Props.m_nCells; ++k)
        Render(k, KeyFor(u'T', u'O', int(m_Props.m_fFirst - 1) + k + 1 + (m_Props.m_bSide ? 0 : 9)));
}

// Fetches a fixed range of Implant sections. The screen has only so many sections at a time, so
// the range is split into groups; the screen is centred for each group, the group is rendered, and
// the centre is put back at the end.
void CReportMultiImageWin::FetchImplantPictures()
{
    IReportPictureSource& source = ReportPictureSource();
    m_Pictures.assign(std::size_t(std::max(0, m_Props.m_nCells)), ReportPicture{});
    const ImplantReportContext context = source.ImplantContext();
    const int k = std::max(1, source.ImplantSectionCount());
    const auto groups = PlanImplantFetch(m_Props.m_nCells, k, int(m_Props.m_fFirst), context.archFrontIndex,
                                         static_cast<int>(context.positions.size()));
    // The screen's centre comes back however the groups went: the restore is the last step of every path.
    int previous = 0;
    bool steered = false;
    for (const ImplantFetchGroup& g : groups) {
        if (g.entry < 0)
            continue;   // outside the curve: these cells stay black
        const int before = source.CentreImplantOn(context.positions[std::size_t(g.entry)]);
        // Only the first call returns the centre the screen had before; later ones return a centre
        // set by this loop.
        if (!steered) {
            previous = before;
            steered = true;
        }
        // The key counts within the sections the screen has now, so it starts at 1 again for each
        // group.
        for (int c = 0; c < g.cells; ++c)
            Render(g.firstCell + c, KeyFor(u'I', u'c', c + 1));
    }
    if (steered)
        source.CentreImplantOn(previous);
}

// Fetches a fixed range of MPR slices by moving the screen's slice and rendering the view each
// time, then moves it back.
void CReportMultiImageWin::FetchMprPictures()
{
    IReportPictureSource& source = ReportPictureSource();
    // Both ends belong to the range: 5 to 8 is 4 slices. A last number below the first gives no
    // slices.
    const int n = std::max(0, int(m_Props.m_fLast) - int(m_Props.m_fFirst) + 1);
    // The larger of the two counts is used, so a cell beyond the range still has an entry, though
    // an empty one.
    m_Pictures.assign(std::size_t(std::max(n, m_Props.m_nCells)), ReportPicture{});
    const int s = MprSliceStep(m_Props.m_fSpacing, source.VoxelSizeMm());
    const int view = std::clamp(m_Props.m_nMprView, 0, 2);
    int previous = 0;
    // Slice numbers count from 1, as the elements' scales, range lines and marks count them: slice j starts at
    // voxel (j - 1) x s.
    for (int k = 0; k < n; ++k) {
        // With a first slice of 5 and a step of 3 voxels, the first two cells go to voxels 12 and
        // 15. A first slice below 1 is held at voxel 0.
        const int before = source.MoveMprSlice(view, std::max(0, int(m_Props.m_fFirst) - 1 + k) * s);
        if (k == 0)
            previous = before;
        Render(k, KeyFor(u'M', MprViewLetter(view), 0));
    }
    // With no slices the view was not moved and there is no earlier position to go back to.
    if (n > 0)
        source.MoveMprSlice(view, previous);
}

// Fetches the pictures anew in the way the properties and the screen call for, then reconnects the
// cells. If a change of the true-size setting asked for it, the cells are also fitted to the
// pictures that came back.
void CReportMultiImageWin::RefetchPictures()
{
    const int screen = ScreenCode();
    if (m_Props.m_bFollowScreen) {
        if (screen == kReportTmj) {
            FetchPicturesFollowing(kReportTmj, m_Props.m_bSide != 0);
        } else {
            // A following container takes over the screen's present range, and RebindCells below
            // then renews the cell numbers from it.
            const ImplantReportContext context = ReportPictureSource().ImplantContext();
            m_Props.m_fFirst = float(context.firstRelative);
            m_Props.m_fLast = float(context.lastRelative);
            FetchPicturesFollowing(kReportImplant, false);
        }
    } else if (screen == kReportTmj) {
        FetchTmjPictures();
    } else if (screen == kReportMpr) {
        FetchMprPictures();
    } else {
        FetchImplantPictures();
    }
    // Must come before the pictures are read through the cells below, as the fetch has replaced
    // the vector they point into.
    RebindCells();
    if (m_bPicturesFollowZoom) {
        for (CReportCSImageWin* c : m_Cells) {
            if (!c->m_pPicture || c->m_pPicture->Empty())
                continue;
            // Fitted cells take the size of their new picture; at true size with the crop anchor
            // the cell keeps its size and the crop is reset to the whole picture.
            if (!m_Props.m_bLifeSize) {
                c->m_fWidth = float(c->m_pPicture->width);
                c->m_fHeight = float(c->m_pPicture->height);
            } else if (m_Props.m_nAnchor == kAnchorClip) {
                c->m_rcClip = {0, 0, c->m_pPicture->width, c->m_pPicture->height};
            }
        }
        if (!m_Cells.empty()) {
            m_Props.m_rcCrop = m_Cells.front()->m_rcClip;
            if (!m_Props.m_bLifeSize) {
                LayoutCells();
                const CReportCSImageWin* c0 = m_Cells.front();
                // The page is repainted around the old size before m_fWidth and m_fHeight change,
                // so nothing of the old frame is left when the container gets smaller.
                const int gap = CellGap(Zoom());
                if (m_pPage)
                    m_pPage->update(QRect(int(m_fLeft) - 10, int(m_fTop) - 10, int(m_fWidth) + 20, int(m_fHeight) + 20));
                m_fWidth = float((m_nColumns - 1) * gap + int(c0->m_fWidth) * m_nColumns);
                m_fHeight = float((m_nRows - 1) * gap + int(c0->m_fHeight) * m_nRows);
                m_fAspect = m_fWidth / std::max(1.0f, m_fHeight);
                m_rcContainer = RectOf(m_fLeft, m_fTop, m_fWidth, m_fHeight);
                m_rect = m_rcContainer;
                Relayout();
            }
        }
    }
}

// Called after RebindCells, so that each cell refreshes from its present picture.
void CReportMultiImageWin::UpdateCells()
{
    for (CReportCSImageWin* c : m_Cells)
        c->RefreshPicture();
}

// Brings the container up to date with the screen. On the Implant screen the stored range is first
// matched to the present curve, or the container is replaced when it follows the screen and the
// number of sections has changed.
void CReportMultiImageWin::Refresh()
{
    IReportPictureSource& source = ReportPictureSource();
    if (ScreenCode() == kReportImplant) {
        const ImplantReportContext context = source.ImplantContext();
        if (!m_Props.m_bFollowScreen) {
            // Ranges count from the arch's front: a start of 12 with the front at 10 is section 2,
            // and a negative front index counts as 0. The call gets the old spacing and the new
            // one, so m_fSpacing is replaced only after it.
            RevalidateImplantRange(m_Props.m_fFirst, m_Props.m_fLast, m_Props.m_fSpacing, context.spacingMm,
                                   context.rangeStart - std::max(0, context.archFrontIndex),
                                   context.rangeEnd - std::max(0, context.archFrontIndex), false);
            m_Props.m_fSpacing = float(context.spacingMm);
        } else if (m_Props.m_nCells != source.ImplantSectionCount() && m_pPage) {
            // The properties are copied first, because the call replaces the container that holds
            // them.
            const MultiImagePropertiesBlock p = m_Props;
            m_pPage->AddMultiImageCurrent({m_rcContainer.left, m_rcContainer.top}, p.m_nWindow, p.m_nLevel,
                                          p.m_bOverlays != 0, p.m_bLifeSize != 0, p.m_nAnchor, p.m_nRuler, true, m_nId);
            return;   // this container was replaced
        }
    }
    RefetchPictures();
    UpdateCells();
}

// Takes the pictures and the size of the first cell, which BuildCells uses for the whole grid. It
// must therefore run before Create; a source without cells leaves the cell size unchanged.
void CReportMultiImageWin::CopyPicturesFrom(const CReportMultiImageWin& source)
{
    if (!source.m_Cells.empty()) {
        m_dCellWidth = source.m_Cells.front()->m_fWidth;
        m_dCellHeight = source.m_Cells.front()->m_fHeight;
    }
    m_Pictures = source.m_Pictures;
}

// ---- mouse ---------------------------------------------------------------------------------------------------------

void CReportMultiImageWin::Press(QPoint point)
{
    // Starts a drag. The point comes in the container's coordinates and is kept in the page's,
    // where the drag frame is measured.
    m_bMoved = false;
    m_ptLast = point + QPoint(int(m_fLeft), int(m_fTop));
    m_ptMouse = m_ptLast;
    m_rcDrag = m_rcContainer;
    const int s = ReportHandleSize > 0 ? ReportHandleSize : 8;
    // Handles exist only on a selected container; on another one a press at the edge starts a
    // move.
    const int handle = m_bSelected ? ImageHandleAt(point, int(m_fWidth), int(m_fHeight), s) : 0;
    m_bButtonDown = true;
    // Returning early is enough for a handle, since the container is already selected.
    if (handle) {
        m_nHandle = handle;
        m_bResizing = true;
        return;
    }
    m_bResizing = false;
    setFocus();
    if (m_pPage && (m_pPage->Containers().SelectedKind() != kMultiImageContainer ||
                    m_pPage->Containers().SelectedId() != m_nId)) {
        // The other elements are deselected before this one is selected, and the handles come last
        // because showing them also sets the page's marker.
        m_pPage->Containers().DeselectContainers(true);
        m_pPage->Containers().SelectContainer(kMultiImageContainer, m_nId);
        SetHandlesVisible(true);
    }
    setCursor(Qt::SizeAllCursor);
}

// With the button up it only sets the cursor for the handle under the mouse; with it down it moves
// the drag frame, while the container itself stays put until Release.
void CReportMultiImageWin::Move(QPoint point)
{
    m_bMoved = true;
    m_ptMouse = point + QPoint(int(m_fLeft), int(m_fTop));
    if (!m_bButtonDown) {
        if (!m_bSelected)
            return;
        const int s = ReportHandleSize > 0 ? ReportHandleSize : 8;
        m_nHandle = ImageHandleAt(point, int(m_fWidth), int(m_fHeight), s);
        setCursor(ImageHandleCursor(m_nHandle));
        return;
    }
    const int dx = m_ptMouse.x() - m_ptLast.x(), dy = m_ptMouse.y() - m_ptLast.y();
    // Each step is the distance since the last event, and it is used up here even if the step is
    // refused below, so it is not made up for later.
    m_ptLast = m_ptMouse;
    // Handle 0 stands for moving the whole frame. The step starts from m_rcDrag, so the steps add
    // up while m_rcContainer keeps the starting rectangle.
    const auto next = ImageDragStep(m_rcDrag, m_bResizing ? m_nHandle : 0, dx, dy, m_fAspect,
                                    m_Props.m_bLifeSize != 0, float(m_rcDrag.right - m_rcDrag.left),
                                    float(m_rcDrag.bottom - m_rcDrag.top), Bounds(), 2 * ReportHandleSize);
    if (!next) {
        m_bOutOfBounds = true;   // the drag frame stays where it was
        return;
    }
    m_rcDrag = *next;
    if (m_pPage)
        m_pPage->UpdateDragFrames();
}

// Ends a drag. A changed frame is applied through SetRect and marks the report as modified; a
// click without a change only restores the handles. A release without a press before it is
// ignored.
void CReportMultiImageWin::Release()
{
    if (!m_bButtonDown)
        return;
    m_bButtonDown = false;
    if (m_bMoved && (m_rcDrag.left != m_rcContainer.left || m_rcDrag.top != m_rcContainer.top ||
                     m_rcDrag.right != m_rcContainer.right || m_rcDrag.bottom != m_rcContainer.bottom)) {
        m_bOutOfBounds = false;
        SetRect(m_rcDrag);
        m_bResizing = false;
        m_bHandlesShown = true;
        // SetRect has dropped the selection, so it is set again here, which makes the first cell
        // the selected one.
        ShowHandles(true);
        if (m_pPage && m_pPage->m_pFrame)
            m_pPage->m_pFrame->m_bModified = true;
    } else {
        m_bResizing = false;
        m_bHandlesShown = true;
        m_bSelected = true;
        update();
    }
    if (m_pPage)
        m_pPage->UpdateDragFrames();
}

// Mouse events over a cell, with the point in the container's coordinates, as m_rcCell is.
void CReportMultiImageWin::CellMouse(QEvent::Type type, Qt::MouseButton button, QPoint point)
{
    switch (type) {
    case QEvent::MouseButtonPress:
        if (button == Qt::LeftButton) {
            // Press runs first: it settles whether a handle was hit, and selecting the container
            // picks cell 0, which the clicked cell then replaces.
            Press(point);
            // A click on a cell selects it.
            for (CReportCSImageWin* c : m_Cells)
                if (QRect(c->m_rcCell.left, c->m_rcCell.top, c->m_rcCell.right - c->m_rcCell.left,
                          c->m_rcCell.bottom - c->m_rcCell.top)
                        .contains(point) &&
                    !m_bResizing)
                    SelectCell(c->m_nIndex);
        }
        break;
    case QEvent::MouseMove: Move(point); break;
    case QEvent::MouseButtonRelease:
        if (button == Qt::LeftButton)
            Release();
        break;
    // OnProperties may end with this container replaced, so nothing after it uses a member.
    case QEvent::MouseButtonDblClick: OnProperties(); break;
    default: break;
    }
}

// Presses on the container itself, such as in a gap between cells, drag or select it but pick no
// particular cell.
void CReportMultiImageWin::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Press(e->position().toPoint());
}

void CReportMultiImageWin::mouseMoveEvent(QMouseEvent* e) { Move(e->position().toPoint()); }

void CReportMultiImageWin::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Release();
}

void CReportMultiImageWin::mouseDoubleClickEvent(QMouseEvent* /*e*/) { OnProperties(); }

void CReportMultiImageWin::contextMenuEvent(QContextMenuEvent* e) { ShowPopupMenu(e->globalPos()); }

// Delete removes the container, Ctrl with left or right walks through the cells, and the plain
// arrows move the whole container.
void CReportMultiImageWin::keyPressEvent(QKeyEvent* e)
{
    if (!m_pPage || m_pPage->Containers().SelectedKind() != kMultiImageContainer) {
        // An ignored key event is passed on by Qt to the parent widget, here the page.
        e->ignore();
        return;
    }
    const bool ctrl = e->modifiers().testFlag(Qt::ControlModifier);
    if (e->key() == Qt::Key_Delete) {
        OnDeleteContainer();   // deletes this container
        return;
    }
    // The cell selection wraps round: of 4 cells, left from cell 0 goes to 3 and right from cell 3
    // goes to 0.
    if (ctrl) {
        const int n = CellCount();
        switch (e->key()) {
        case Qt::Key_Left:
            // With no cell selected the first cell is taken.
            if (n > 0)
                SelectCell(m_nSelectedCell < 0 ? 0 : (m_nSelectedCell == 0 ? n - 1 : m_nSelectedCell - 1));
            return;
        case Qt::Key_Right:
            if (n > 0)
                SelectCell(m_nSelectedCell < 0 || m_nSelectedCell >= n - 1 ? 0 : m_nSelectedCell + 1);
            return;
        case Qt::Key_C: OnCopy(); return;
        case Qt::Key_X: OnCut(); return;
        default: QWidget::keyPressEvent(e); return;
        }
    }
    ImageArrow arrow;
    switch (e->key()) {
    case Qt::Key_Left: arrow = ImageArrow::Left; break;
    case Qt::Key_Up: arrow = ImageArrow::Up; break;
    case Qt::Key_Right: arrow = ImageArrow::Right; break;
    case Qt::Key_Down: arrow = ImageArrow::Down; break;
    default: QWidget::keyPressEvent(e); return;
    }
    const int cell = GridCellPixels(m_pPage->m_nScreenDpi, m_pPage->m_dGridSpacing, Zoom());
    // With snapping on, one key press moves by a whole grid cell, as a smaller step could be
    // snapped back. The count covers repeats that Qt has merged: a cell of 12 pixels and a count
    // of 2 move 24.
    const int step = (m_pPage->m_bSnapToGrid && cell >= 1 ? cell : 1) * std::max(1, e->count());
    // No result means the step is not possible within the bounds, and the container stays where it
    // is.
    if (const auto next = ImageKeyStep(m_rcContainer, arrow, step, Bounds())) {
        SetRect(*next);
        // Puts back the selection that SetRect has cleared.
        ShowHandles(true);
    }
}

// ---- commands ------------------------------------------------------------------------------------------------------

std::vector<std::pair<UINT, UINT>> CReportMultiImageWin::MenuItems() const
{
    // Pairs of a command id and a string table id; a pair of zeros is a separator.
    return {{ID_MULTI_SELECT_TO_PRINT, 5749}, {0, 0},      {ID_MULTI_COPY_CONTAINER, 6046},
            {ID_MULTI_DELETE_CONTAINER, 6047}, {0, 0},     {ID_MULTI_PROPERTIES, 6048}};
}

void CReportMultiImageWin::ShowPopupMenu(QPoint globalPos)
{
    CMenuEx menu;
    menu.CreatePopupMenu();
    // The print item carries a tick when the selected cell is set to be printed; with no cell
    // selected it has none.
    const bool checked = m_nSelectedCell >= 0 && m_nSelectedCell < CellCount() &&
                         m_Cells[std::size_t(m_nSelectedCell)]->m_bPrint;
    for (const auto& [id, text] : MenuItems()) {
        if (id == 0)
            menu.AppendMenuItem(MF_SEPARATOR, 0, QStringLiteral(" "));
        else
            menu.AppendMenuItem(MF_STRING | (id == ID_MULTI_SELECT_TO_PRINT && checked ? MF_CHECKED : 0), id,
                                vx::res::LoadString(text));
    }
    // TPM_RETURNCMD makes the call return the chosen id instead of posting a command, or 0 when
    // the menu is dismissed, which falls to the default case.
    const UINT chosen = menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, globalPos.x(), globalPos.y(), m_pPage);
    switch (chosen) {
    case ID_MULTI_SELECT_TO_PRINT: OnSelectToPrint(); break;
    case ID_MULTI_COPY_CONTAINER: OnCopy(); break;
    case ID_MULTI_DELETE_CONTAINER: OnDeleteContainer(); break;   // deletes this container: nothing may follow
    case ID_MULTI_PROPERTIES: OnProperties(); break;
    default: break;
    }
}

void CReportMultiImageWin::OnSelectToPrint()
{
    if (m_nSelectedCell >= 0 && m_nSelectedCell < CellCount())
        m_Cells[std::size_t(m_nSelectedCell)]->ToggleSelectForPrint();
}

void CReportMultiImageWin::OnCopy() { ToClipboard(false); }

void CReportMultiImageWin::OnCut() { ToClipboard(true); }

void CReportMultiImageWin::ToClipboard(bool cut)
{
    if (!m_pPage || !m_pPage->m_pFrame)
        return;
    // The frame's commands take no argument saying what to copy, so this container is made the
    // selected one and any select-all is cleared beforehand.
    m_pPage->Containers().SelectContainer(kMultiImageContainer, m_nId);
    m_pPage->m_pFrame->Clipboard().ClearSelectAll();
    if (cut)
        m_pPage->m_pFrame->OnCut();
    else
        m_pPage->m_pFrame->OnCopy();
}

void CReportMultiImageWin::OnDeleteContainer()
{
    // A caller must return right after this method, as the key handler does.
    FreeCells();
    if (m_pPage)
        m_pPage->RemoveMultiImageContainer(m_nId);   // deletes this object
}

std::unique_ptr<IReportContainer> CReportMultiImageWin::MakePasteCopy(int newId, ReportPoint at) const
{
    // The copy has no parent yet, and its rectangle is in page pixels, hence isNew. It holds no
    // cells: the later Create builds them from the properties and the cell size copied here.
    auto copy = std::make_unique<CReportMultiImageWin>(
        nullptr, ReportRect{at.x, at.y, at.x + int(m_fWidth), at.y + int(m_fHeight)}, newId, m_nRows, m_nColumns, true);
    copy->m_Props = m_Props;
    copy->CopyPicturesFrom(*this);
    copy->m_pPage = m_pPage;   // until the target page adopts it
    return copy;
}

// The container as a template stores it. The rectangles are pixels at the current zoom, the cells'
// ones relative to the container.
ReportMultiImageRecord CReportMultiImageWin::ToRecord() const
{
    ReportMultiImageRecord record;
    record.rect = m_rcContainer;
    record.rows = m_nRows;
    record.columns = m_nColumns;
    record.block = m_Props;
    record.block.m_nSize = kMultiImageBlockBytes;
    record.block.m_nCells = std::min(CellCount(), m_nRows * m_nColumns);
    for (const CReportCSImageWin* c : m_Cells)
        record.cells.push_back({c->m_rcCell, 0});
    return record;
}

// ---- properties ----------------------------------------------------------------------------------------------------

void CReportMultiImageWin::OnProperties()
{
    // The dialog belongs to the page: a rebuild deletes this container before the dialog goes.
    CReportImagePropDlg dlg(m_pPage ? static_cast<QWidget*>(m_pPage) : this, m_pPage);
    const int screen = ScreenCode();
    IReportPictureSource& source = ReportPictureSource();
    // Mode 3 follows the screen and 2 is a fixed range; ApplyProperties reads the value the same
    // way.
    dlg.m_nImageMode = m_Props.m_bFollowScreen ? 3 : 2;
    dlg.m_bTrueSize = m_Props.m_bLifeSize != 0;
    dlg.m_nAnchor = m_Props.m_nAnchor;
    dlg.m_bOverlays = m_Props.m_bOverlays != 0;
    dlg.m_nRulerPos = m_Props.m_nRuler;
    dlg.m_nWindow = m_Props.m_nWindow;
    dlg.m_nLevel = m_Props.m_nLevel;
    dlg.m_bNewElement = false;
    dlg.m_dXInch = m_dXInch;
    dlg.m_dYInch = m_dYInch;
    dlg.m_dWidthInch = m_dWidthInch;
    dlg.m_dHeightInch = m_dHeightInch;
    dlg.m_nScreenCode = screen;
    dlg.m_fRangeStart = m_Props.m_fFirst;
    dlg.m_fRangeEnd = m_Props.m_fLast;
    dlg.m_nView = m_Props.m_nMprView;
    dlg.m_nImagesPerRow = m_nColumns;
    if (screen == kReportTmj)
        dlg.m_bRightSide = m_Props.m_bSide != 0;
    if (screen == kReportImplant) {
        const ImplantReportContext c = source.ImplantContext();
        dlg.m_dSectionSpacing = m_Props.m_fSpacing;
        dlg.m_nSectionLayout = source.ImplantSectionCount();
        // Section numbers are given relative to the arch's front, as Refresh counts them.
        dlg.m_nFirstSection = c.rangeStart - std::max(0, c.archFrontIndex);
        dlg.m_nLastSection = c.rangeEnd - std::max(0, c.archFrontIndex);
    }
    // The dialog holds a range and spacing for each of the three views: the container's own for
    // the view it shows, the page's for the other two. Entry 2v is the first slice and 2v + 1 the
    // last.
    if (screen == kReportMpr && m_pPage)
        for (int v = 0; v < 3; ++v) {
            dlg.m_anMprRange[2 * v] = v == m_Props.m_nMprView ? int(m_Props.m_fFirst) : m_pPage->m_nMprFirst[v];
            dlg.m_anMprRange[2 * v + 1] = v == m_Props.m_nMprView ? int(m_Props.m_fLast) : m_pPage->m_nMprLast[v];
            dlg.m_adMprSpacing[v] = v == m_Props.m_nMprView ? m_Props.m_fSpacing : m_pPage->m_dMprSpacing[v];
        }
    // Ends the fitting of cells to their pictures that an earlier change of true size began;
    // ApplyProperties sets the flag again if that setting changes.
    m_bPicturesFollowZoom = false;
    if (dlg.DoModal() != IDOK)
        return;
    ApplyProperties(dlg);
}

// Applies the dialog's values. A change in which pictures are shown, or how many per row, makes
// the page build a replacement; other changes are made on this object, ending with position and
// size.
void CReportMultiImageWin::ApplyProperties(const CReportImagePropDlg& dlg)
{
    const int screen = ScreenCode();
    IReportPictureSource& source = ReportPictureSource();
    double spacing = 0;
    if (screen == kReportImplant)
        spacing = source.ImplantContext().spacingMm;
    else if (screen == kReportTmj)
        spacing = 2.0;
    else if (screen == kReportMpr && dlg.m_nView >= 0 && dlg.m_nView < 3)
        spacing = dlg.m_adMprSpacing[dlg.m_nView];
    bool rebuild = dlg.m_fRangeStart != m_Props.m_fFirst || dlg.m_fRangeEnd != m_Props.m_fLast ||
                   dlg.m_nImagesPerRow != m_nColumns;
    // The stored spacing is a float, so the new one is narrowed before comparing; otherwise a
    // value such as 0.3 would differ from its own stored copy and force a rebuild.
    if (screen == kReportMpr && (dlg.m_nView != m_Props.m_nMprView || float(spacing) != m_Props.m_fSpacing))
        rebuild = true;
    if (screen == kReportTmj && dlg.m_bRightSide != (m_Props.m_bSide != 0))
        rebuild = true;
    if (dlg.m_nWindow != m_Props.m_nWindow || dlg.m_nLevel != m_Props.m_nLevel) {
        rebuild = true;
        m_Props.m_nWindow = dlg.m_nWindow;
        m_Props.m_nLevel = dlg.m_nLevel;
    }
    // Differences of up to a millionth of an inch count as no change, so rounding does not trigger
    // a resize.
    const bool sized = std::fabs(dlg.m_dWidthInch - m_dWidthInch) > 1e-6 ||
                       std::fabs(dlg.m_dHeightInch - m_dHeightInch) > 1e-6;
    const bool moved = std::fabs(dlg.m_dXInch - m_dXInch) > 1e-6 || std::fabs(dlg.m_dYInch - m_dYInch) > 1e-6;
    if (rebuild) {
        // A TMJ container that follows the screen is not replaced: its pictures are fetched again
        // in place for the chosen side and the window and level stored above.
        if (m_Props.m_bFollowScreen && screen == kReportTmj) {
            m_Props.m_bSide = dlg.m_bRightSide ? 1 : 0;
            RefetchPictures();
            UpdateCells();
            return;
        }
        // Passing m_nId makes the page put the new container in this one's place. A view of -1
        // says that the range is not an MPR one.
        if (m_pPage) {
            const int x = m_rcContainer.left, y = m_rcContainer.top;
            if (dlg.m_nImageMode == 3)
                m_pPage->AddMultiImageCurrent({x, y}, dlg.m_nWindow, dlg.m_nLevel, dlg.m_bOverlays, dlg.m_bTrueSize,
                                              dlg.m_nAnchor, dlg.m_nRulerPos, dlg.m_bRightSide, m_nId);
            else
                m_pPage->AddMultiImageRange({x, y}, dlg.m_fRangeStart, dlg.m_fRangeEnd, dlg.m_nImagesPerRow,
                                            screen == kReportMpr ? dlg.m_nView : -1, dlg.m_nWindow, dlg.m_nLevel,
                                            dlg.m_bOverlays, dlg.m_bTrueSize, dlg.m_nAnchor, dlg.m_nRulerPos, spacing,
                                            dlg.m_bRightSide, m_nId);
        }
        return;   // this container was replaced
    }
    const bool lifeChanged = dlg.m_bTrueSize != (m_Props.m_bLifeSize != 0);
    m_Props.m_bLifeSize = dlg.m_bTrueSize ? 1 : 0;
    m_Props.m_bOverlays = dlg.m_bOverlays ? 1 : 0;
    // An anchor outside the known ones leaves the present setting.
    if (dlg.m_nAnchor >= 0 && dlg.m_nAnchor < kAnchors)
        m_Props.m_nAnchor = dlg.m_nAnchor;
    // Switching true size changes the zoom pictures are rendered at: a true width of 300 for a
    // picture width of 200 gives 1.5. Going back to fitted uses the present cell width instead.
    // With an unknown picture width of 0 the key zoom stays.
    if (lifeChanged) {
        if (m_Props.m_bLifeSize && m_Props.m_dPictureWidth != 0) {
            m_bPicturesFollowZoom = true;
            m_Props.m_fKeyZoom = float(m_Props.m_dTrueWidth / m_Props.m_dPictureWidth);
        } else if (!m_Props.m_bLifeSize && !m_Cells.empty() && m_Props.m_dPictureWidth != 0) {
            m_bPicturesFollowZoom = true;
            m_Props.m_fKeyZoom = float(m_Cells.front()->m_fWidth / m_Props.m_dPictureWidth);
        }
    }
    // Comes after the overlay and key zoom settings, which are part of the keys, and before the
    // size is read below, since the fetch may resize the container.
    RefetchPictures();
    UpdateCells();
    // The ruler is not part of the picture key, so the cells only need repainting.
    if (dlg.m_nRulerPos != m_Props.m_nRuler && dlg.m_nRulerPos >= 0 && dlg.m_nRulerPos < kRulerPositions) {
        m_Props.m_nRuler = dlg.m_nRulerPos;
        for (CReportCSImageWin* c : m_Cells)
            c->update();
    }
    if (moved || sized) {
        // Pixels per inch at the current zoom: 96 dpi at 1.5 gives 144, so 2 inches become 288
        // pixels.
        const double d = FrameDpi() * double(Zoom());
        ReportRect r = m_rcContainer;
        const int x = int(d * dlg.m_dXInch), y = int(d * dlg.m_dYInch);
        const int w = r.right - r.left, h = r.bottom - r.top;
        if (sized) {
            // The frame is kept at least two handles wide so that it can still be grabbed. For
            // fitted pictures the height comes from the width, not from the dialog: 300 wide at
            // aspect 1.5 is 200 high.
            const int nw = std::max(2 * ReportHandleSize, int(d * dlg.m_dWidthInch));
            const int nh = m_Props.m_bLifeSize ? std::max(2 * ReportHandleSize, int(d * dlg.m_dHeightInch))
                                               : std::max(1, int(nw / std::max(0.01f, m_fAspect)));
            // A position that was not edited keeps its exact pixels instead of going through
            // inches and back.
            r = {moved ? x : r.left, moved ? y : r.top, (moved ? x : r.left) + nw, (moved ? y : r.top) + nh};
        } else {
            r = {x, y, x + w, y + h};
        }
        SetRect(r);
    }
    // Done last, so that the final rectangle is the one fitted to the page's margins.
    if (m_pPage)
        ReportPageContainers::FitContainerToMargins(*this, m_pPage->Metrics());
}
