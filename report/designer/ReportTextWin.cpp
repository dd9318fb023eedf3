/*
 * Puts an editable text box on a report page, as a child widget that frames a QTextEdit showing
 * the document held in m_Body. Position and size are kept twice: m_rect in screen pixels at the
 * current zoom, and the m_fBase values at zoom 1, from which the inches follow. Presses on the
 * frame reach the widget's own handlers and start a move or resize, while presses on the text
 * arrive through eventFilter and start editing. The property sheet is filled from m_Props, m_Font
 * and the selection, and its answers are written back before the text is composed and formatted.
 * Undo snapshots must be pushed before the change they cover, and nothing may touch the object
 * after it has been deleted.
 */
#include "report/designer/ReportTextWin.h"

#include "report/designer/ReportDoc.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportTextPropSheet.h"
#include "report/model/ReportUndoSnapshot.h"
#include "resources/StringTable.h"
#include "uikit/MenuEx.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

using namespace vx::report;

namespace {

// The popup menu hands the chosen id back as its result, so these values must differ from each
// other for the switch in ShowContextMenu to tell them apart.
constexpr UINT ID_TEXT_CUT = 35156;
constexpr UINT ID_TEXT_COPY = 35155;
constexpr UINT ID_TEXT_PASTE = 35157;
constexpr UINT ID_TEXT_COPY_CONTAINER = 35040;
constexpr UINT ID_TEXT_DELETE_CONTAINER = 35043;
constexpr UINT ID_TEXT_PROPERTIES = 35120;

// Handle size in whole pixels at the current zoom. The editor's inset, the hit zones, the drawn
// handles and the minimum size are all derived from it, so they stay in step.
int HandleSize() { return static_cast<int>(kReportHandleSize * ReportZoomFactor); }

}  // namespace

// `rect` is in pixels at the current zoom. `page` may be null, as it is for a paste copy; the
// widget then stays hidden until SetPage gives it a parent.
CReportTextWin::CReportTextWin(CReportDoc* page, int id, const ReportRect& rect, bool addedByUser)
    : QWidget(page), IReportContainer(kTextContainer, id, rect), m_pPage(page), m_bLoaded(false)
{
    m_bFront = true;
    m_fZoom = ReportZoomFactor;
    // Dividing by the zoom gives the zoom-independent position: at zoom 1.5 a left edge of 150
    // pixels is stored as 100.
    m_fBaseLeft = rect.left / m_fZoom;
    m_fBaseTop = rect.top / m_fZoom;
    m_fBaseWidth = (rect.right - rect.left) / m_fZoom;
    m_fBaseHeight = (rect.bottom - rect.top) / m_fZoom;
    m_Props.m_nVariableCount = 1;
    m_Props.m_nVariables[0] = 0;
    m_Props.m_crBackground = 0xFFFFFF;
    SetFace(m_Font, vx::res::LoadString(IDS_TIMES_NEW_ROMAN));

    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    m_pEdit = new QTextEdit(this);
    m_pEdit->setFrameShape(QFrame::NoFrame);
    // The editor works directly on the body's document and does not own it, so typed text is in
    // m_Body at once, while m_Props learns of it at the next SyncTextToRecord.
    m_pEdit->setDocument(&m_Body.Document());
    m_pEdit->setAcceptRichText(false);
    m_pEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport must not paint a background of its own, or it would cover the colour that
    // paintEvent fills in behind the text.
    m_pEdit->viewport()->setAutoFillBackground(false);
    m_pEdit->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // Both objects need the filter: focus and key events go to the editor itself, mouse events to
    // its viewport.
    m_pEdit->installEventFilter(this);
    m_pEdit->viewport()->installEventFilter(this);
    // Formatting an empty text gives a new container its starting font. Others get their content
    // afterwards, for example from MakePasteCopy.
    if (addedByUser)
        ApplyTextFormat(QString());
    Layout();
    UpdateInches();
    if (page)
        show();
}

CReportTextWin::~CReportTextWin()
{
    // The editor goes first (it shows the body's document), without telling this container about its focus.
    QTextEdit* edit = m_pEdit;
    // With the pointer already null, eventFilter and Layout skip the editor if the deletion stirs
    // up events. Left to QWidget, the child would be deleted after m_Body, when its document is
    // already gone.
    m_pEdit = nullptr;
    edit->viewport()->removeEventFilter(this);
    edit->removeEventFilter(this);
    delete edit;
}

void CReportTextWin::SetPage(CReportDoc* page)
{
    m_pPage = page;
    setParent(page);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    show();
}

void CReportTextWin::Layout()
{
    // The right and bottom of m_rect lie one past the last pixel, so the size is a plain
    // difference; QRect is therefore built from position and size, not from two corners.
    setGeometry(QRect(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top));
    const int s = HandleSize();
    // The editor is inset by one handle on each side. The band left free belongs to the container,
    // which is how presses on the frame reach mousePressEvent instead of the editor.
    if (m_pEdit)
        m_pEdit->setGeometry(s, s, std::max(1, width() - 2 * s), std::max(1, height() - 2 * s));
    update();
}

void CReportTextWin::UpdateInches()
{
    // Works from the zoom 1 values, so zooming does not alter the inches: a base width of 144
    // pixels at 96 dpi is 1.5 inches at zoom 2 as well. Without a page 96 dpi is assumed.
    const int dpi = m_pPage ? std::max(1, m_pPage->m_nScreenDpi) : 96;
    m_dLeftIn = m_fBaseLeft / dpi;
    m_dTopIn = m_fBaseTop / dpi;
    m_dWidthIn = m_fBaseWidth / dpi;
    m_dHeightIn = m_fBaseHeight / dpi;
}

void CReportTextWin::MarkModified()
{
    if (m_pPage && m_pPage->m_pFrame)
        m_pPage->m_pFrame->m_bModified = true;
}

// ---- text ----------------------------------------------------------------------------------------------------------

void CReportTextWin::ApplyTextFormat(const QString& text)
{
    // Replaces the text and formats it with m_Font, then brings it to the current zoom. The zoom
    // step has to come second because it works on the text just formatted.
    m_Body.ApplyTextFormat(text, m_Font);
    if (m_fZoom != 1.0f)
        m_Body.ApplyZoom(m_fZoom, m_Font.m_nSize);
    if (m_pEdit)
        m_pEdit->moveCursor(QTextCursor::Start);
}

void CReportTextWin::ComposeVariableText()
{
    // Outside variable mode, or without a frame to supply the variables, the text in m_Props stays
    // as it was.
    if (m_Props.m_nVariableMode != 1 || !m_pPage || !m_pPage->m_pFrame)
        return;
    const QFontMetrics metrics(m_pEdit ? m_pEdit->font() : font());
    // The namespace is spelled out because the method of the same name would hide the free
    // function. The callback lets that function measure text widths in the editor's font.
    const QString text = vx::report::ComposeVariableText(m_Props, m_pPage->m_pFrame->Variables(),
                                                         [&](const QString& s) { return metrics.horizontalAdvance(s); });
    // The result goes to m_Props alone; the caller must follow with
    // ApplyTextFormat(TextOf(m_Props)) to make it visible.
    SetText(m_Props, text);
}

// Stretches the editor's selection to the bounds WidenToVariable returns, so that formatting is
// not applied to part of a variable.
void CReportTextWin::SelectWholeVariable()
{
    if (m_Props.m_nVariableMode != 1 || !m_pEdit || !m_pPage || !m_pPage->m_pFrame)
        return;
    QTextCursor c = m_pEdit->textCursor();
    const auto [start, end] =
        WidenToVariable(m_Body.PlainText(), c.selectionStart(), c.selectionEnd(), m_Props, m_pPage->m_pFrame->Variables());
    // The first call moves caret and anchor together to the start, the second moves the caret on
    // and leaves the anchor behind, which makes the selection.
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    m_pEdit->setTextCursor(c);
}

void CReportTextWin::SetRtf(const QByteArray& rtf) { m_Body.SetRtf(rtf); }

// Brings m_Props and m_Font up to date with the live document and rectangle. ToRecord and
// SaveUndoState call it first, since typing changes the document without touching m_Props.
void CReportTextWin::SyncTextToRecord()
{
    SetText(m_Props, m_Body.PlainText());
    m_Props.m_rc = m_rect;
    m_Props.m_nRecordSize = kTextPropertiesMemoryBytes;
    m_Font.m_nRecordSize = kTextFontMemoryBytes;
}

ReportTextRecord CReportTextWin::ToRecord()
{
    SyncTextToRecord();
    ReportTextRecord record;
    record.props = m_Props;
    record.font = m_Font;
    QByteArray rich = GetRtf();
    // The marks go into the local copy of the rich text, so the document on screen is not changed
    // by saving.
    if (m_Props.m_nVariableMode == 1 && m_pPage && m_pPage->m_pFrame)
        rich = MarkVariablesInRtf(rich, m_Props, m_pPage->m_pFrame->Variables(), "$");
    // Latin-1 maps each byte to one character, so the bytes come through the conversion unchanged.
    record.richText = QString::fromLatin1(rich);
    return record;
}

void CReportTextWin::RebuildFromRecord(const ReportTextRecord& record)
{
    // The stored rich text is not read back: the text is formatted anew from the stored settings, and a variable
    // container composes its text from the values of now.
    m_Props = record.props;
    m_Font = record.font;
    // A stored size outside 1 to 400 is replaced by 8, not clamped: both 0 and 500 become 8.
    if (m_Font.m_nSize < 1 || m_Font.m_nSize > 400)
        m_Font.m_nSize = 8;
    // Must run before the formatting below, which takes its text from m_Props. If no frame is
    // there yet, the stored text is shown instead.
    if (m_Props.m_nVariableMode == 1)
        ComposeVariableText();
    ApplyTextFormat(TextOf(m_Props));
    update();
}

// Pushes the state as it is now, so it has to be called before the change. EndDrag passes action
// 1, OnDeleteContainer action 2.
void CReportTextWin::SaveUndoState(int action)
{
    if (!m_pPage || !m_pPage->m_pFrame || !m_pPage->m_pFrame->UndoStore())
        return;
    // Without this the snapshot would carry the text and rectangle of the last sync instead of the
    // present ones.
    SyncTextToRecord();
    m_pPage->m_pFrame->UndoStore()->PushUndo(MakeTextUndoSnapshot(m_pPage->GetPageIndex(), ReportZoomFactor, action,
                                                                  m_nId, m_Props, m_Font, QString::fromLatin1(GetRtf())));
}

// ---- modes and selection -------------------------------------------------------------------------------------------

void CReportTextWin::SetMode(int mode)
{
    if (mode == kModeInactive) {
        if (m_pEdit)
            m_pEdit->setReadOnly(true);
        m_bSelected = false;
        m_nMode = kModeInactive;
        update();
        return;
    }
    if (m_pEdit)
        m_pEdit->setReadOnly(false);
    // Set before the focus moves: the editor's FocusIn then finds editing mode already in place,
    // and eventFilter does not run Activate a second time.
    m_nMode = mode;
    if (mode == kModeEditing && m_pEdit)
        m_pEdit->setFocus();
    else
        setFocus();
    m_bSelected = true;
    update();
}

// Deselecting also ends editing or moving. Selecting sets just the flag and leaves mode and focus
// alone.
void CReportTextWin::Select(bool selected)
{
    m_bSelected = selected;
    if (!selected) {
        m_nMode = kModeInactive;
        if (m_pEdit)
            m_pEdit->setReadOnly(true);
    }
    update();
}

void CReportTextWin::Activate()
{
    if (m_pPage) {
        // The page's selection is redone first and the own flags are set afterwards, so they hold
        // whatever the deselection did to this container.
        m_pPage->Containers().DeselectContainers(true);
        m_pPage->Containers().SelectContainer(kTextContainer, m_nId);
    }
    m_bFront = true;
    if (m_pEdit)
        m_pEdit->setReadOnly(false);
    m_nMode = kModeEditing;
    m_bSelected = true;
    update();
    if (m_pPage && m_pPage->m_pFrame)
        m_pPage->m_pFrame->UpdateFormatToolbar();
}

// ---- geometry ------------------------------------------------------------------------------------------------------

ReportRect CReportTextWin::Bounds() const
{
    // With no page there are no margins; about a million pixels each way stands for no limit.
    if (!m_pPage)
        return {0, 0, 1 << 20, 1 << 20};
    return MarginRectPixels(m_pPage->m_Paper, m_pPage->m_nScreenDpi, ReportZoomFactor);
}

// Moves `r` to the grid without changing its size and returns true, or leaves it untouched and
// returns false.
bool CReportTextWin::SnapToGrid(ReportRect& r) const
{
    if (!m_pPage || !m_pPage->m_bSnapToGrid)
        return false;
    const int cell = GridCellPixels(m_pPage->m_nScreenDpi, m_pPage->m_dGridSpacing, ReportZoomFactor);
    if (cell < 1)
        return false;   // below a pixel nothing snaps
    const ReportRect b = Bounds();
    ReportPoint p = SnapPointToGrid({r.left, r.top}, m_pPage->m_Paper, m_pPage->m_dGridSpacing,
                                    m_pPage->m_nScreenDpi, ReportZoomFactor);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // Snapping can push the far edge over the margin, so the box steps back by whole cells and
    // stays on the grid. With a cell of 10, a width of 35, a right margin of 200 and a snapped x
    // of 170, the edge at 205 is too far; x becomes 160 and the edge 195.
    while (p.x + w > b.right && p.x - cell >= b.left)
        p.x -= cell;
    while (p.y + h > b.bottom && p.y - cell >= b.top)
        p.y -= cell;
    // No grid position fits, for instance when the box is wider than the margins.
    if (p.x + w > b.right || p.y + h > b.bottom)
        return false;
    r = {p.x, p.y, p.x + w, p.y + h};
    return true;
}

// The common path for placing the box: it enforces the minimum size, snaps, then derives the zoom
// 1 values, the inches and the widget geometry in that order. Setting m_rect alone would leave
// those others stale.
void CReportTextWin::ApplyRect(const ReportRect& rect)
{
    ReportRect r = rect;
    // Width and height stay at least two handles, so the text always has room.
    const int minimum = 2 * HandleSize() + 1;
    // Too small a box grows to the right and downwards; its top left corner stays. With handles of
    // 8 pixels the minimum is 17, which leaves the editor one pixel.
    r.right = std::max(r.right, r.left + minimum);
    r.bottom = std::max(r.bottom, r.top + minimum);
    SnapToGrid(r);
    const bool changed = !(r == m_rect);
    m_rect = r;
    const float z = ReportZoomFactor > 0 ? ReportZoomFactor : 1.0f;
    m_fBaseLeft = r.left / z;
    m_fBaseTop = r.top / z;
    m_fBaseWidth = (r.right - r.left) / z;
    m_fBaseHeight = (r.bottom - r.top) / z;
    UpdateInches();
    Layout();
    if (changed && m_pPage)
        m_pPage->update();
}

// Running the present rectangle through ApplyRect again is enough to bring it onto the grid.
void CReportTextWin::Snap() { ApplyRect(m_rect); }

void CReportTextWin::ApplyZoom(float /*previousZoom*/, float zoom)
{
    m_fZoom = zoom;
    // The pixels are computed from the zoom 1 values, which are not written here, so rounding does
    // not add up over repeated zooming: a base of 33 gives 16 at zoom 0.5 and 33 again at zoom 1.
    m_rect.left = static_cast<int>(m_fBaseLeft * zoom);
    m_rect.top = static_cast<int>(m_fBaseTop * zoom);
    // Position and size are added before the fraction is cut. With 33 for both at zoom 0.5 the
    // edge is 33, where cutting each part first would give 32.
    m_rect.right = static_cast<int>(m_fBaseLeft * zoom + m_fBaseWidth * zoom);
    m_rect.bottom = static_cast<int>(m_fBaseTop * zoom + m_fBaseHeight * zoom);
    m_Body.ApplyZoom(zoom, m_Font.m_nSize);
    Layout();
}

// Returns the handle under a point in widget coordinates, or 0. Corners are 1 to 4 clockwise from
// the top left; a side handle is named by the corners it lies between, so 12 is the top and 41 the
// left.
int CReportTextWin::HitHandle(QPoint p) const
{
    const int s = HandleSize();
    const int w = m_rect.right - m_rect.left;
    const int h = m_rect.bottom - m_rect.top;
    const int hw = static_cast<int>(w / 2.0), hh = static_cast<int>(h / 2.0), hs = static_cast<int>(s / 2.0);
    struct Region {
        int code, l, t, r, b;
    };
    // Left and top are inside a region, right and bottom are not. With a handle of 8 and a width
    // of 100, the top handle takes x from 46 to 53. Corners come first, so they win where a small
    // box makes regions overlap.
    const Region regions[] = {
        {1, 0, 0, s, s},           {2, w - s, 0, w, s},           {3, w - s, h - s, w, h},   {4, 0, h - s, s, h},
        {12, hw - hs, 0, hw + hs, s}, {23, w - s, hh - hs, w, hh + hs}, {34, hw - hs, h - s, hw + hs, h},
        {41, 0, hh - hs, s, hh + hs},
    };
    for (const Region& r : regions)
        if (p.x() >= r.l && p.x() < r.r && p.y() >= r.t && p.y() < r.b)
            return r.code;
    return 0;
}

// Tests the frame band between the handles, by which the box is moved. Left and top give 12, right
// and bottom 34; the callers here just check for nonzero.
int CReportTextWin::HitGrip(QPoint p) const
{
    if (HitHandle(p))
        return 0;
    const int s = HandleSize();
    const int w = m_rect.right - m_rect.left;
    const int h = m_rect.bottom - m_rect.top;
    if ((p.x() >= 0 && p.x() < s && p.y() >= s && p.y() < h - s) || (p.y() >= 0 && p.y() < s && p.x() >= s && p.x() < w - s))
        return 12;
    if ((p.x() >= w - s && p.x() < w && p.y() >= s && p.y() < h - s) ||
        (p.y() >= h - s && p.y() < h && p.x() >= s && p.x() < w - s))
        return 34;
    return 0;
}

// `point` is in page coordinates. During the drag the widget stays where it is and m_rcDrag alone
// follows the mouse; EndDrag applies it.
void CReportTextWin::DragTo(QPoint point)
{
    if (!m_bMoving && !m_bResizing)
        return;
    const int dx = point.x() - m_ptAnchor.x();
    const int dy = point.y() - m_ptAnchor.y();
    m_ptAnchor = point;   // a refused step is lost
    const ReportRect b = Bounds();
    QRect r = m_rcDrag;
    if (m_bMoving) {
        r.translate(dx, dy);
    } else {
        // The codes are those of HitHandle: a corner moves two edges, a side handle one.
        switch (m_nHandle) {
        case 1: r.setLeft(r.left() + dx); r.setTop(r.top() + dy); break;
        case 2: r.setRight(r.right() + dx); r.setTop(r.top() + dy); break;
        case 3: r.setRight(r.right() + dx); r.setBottom(r.bottom() + dy); break;
        case 4: r.setLeft(r.left() + dx); r.setBottom(r.bottom() + dy); break;
        case 12: r.setTop(r.top() + dy); break;
        case 23: r.setRight(r.right() + dx); break;
        case 34: r.setBottom(r.bottom() + dy); break;
        case 41: r.setLeft(r.left() + dx); break;
        default: break;
        }
    }
    const int minimum = 2 * HandleSize() + 1;
    // QRect::right() is one less than left plus width, so the far edges are computed to compare
    // with the bounds: left 10 and width 50 end at 60, while right() says 59. A refused step
    // leaves m_rcDrag at its last valid value.
    if (r.left() < b.left || r.top() < b.top || r.left() + r.width() > b.right || r.top() + r.height() > b.bottom ||
        r.width() < minimum || r.height() < minimum)
        return;
    m_rcDrag = r;
    if (m_pPage)
        m_pPage->UpdateDragFrames();
}

void CReportTextWin::EndDrag()
{
    if (!m_bMoving && !m_bResizing)
        return;
    m_bMoving = m_bResizing = false;
    // If the mode changed during the drag, for example by deselection, the new rectangle is
    // dropped and the box stays in place.
    if (m_nMode == kModeMoving) {
        // The snapshot must precede ApplyRect, so that undo finds the old position.
        SaveUndoState(1);
        ApplyRect({m_rcDrag.left(), m_rcDrag.top(), m_rcDrag.left() + m_rcDrag.width(), m_rcDrag.top() + m_rcDrag.height()});
        m_bSelected = true;
    }
    m_rcDrag = QRect();
    if (m_pPage) {
        m_pPage->ApplyStackingOrder();   // back to its place among the page's containers
        m_pPage->UpdateDragFrames();
    }
}

// ---- drawing -------------------------------------------------------------------------------------------------------

bool CReportTextWin::Draw(QPainter& painter, double scale)
{
    // Draws from the zoom 1 rectangle with a scale of its own, so the target's scale is separate
    // from the screen zoom; m_fZoom goes along as the zoom the body's text is kept at.
    m_Body.DrawTo(painter, QRectF(m_fBaseLeft, m_fBaseTop, m_fBaseWidth, m_fBaseHeight), scale, m_Props, m_fZoom);
    return true;
}

void CReportTextWin::paintEvent(QPaintEvent* /*e*/)
{
    if (m_pPage && m_pPage->IsRelayout())
        return;
    QPainter p(this);
    if (!m_Props.m_bTransparent) {
        const COLORREF c = m_Props.m_crBackground;
        // A COLORREF holds red in the lowest byte, then green, then blue: 0x0000FF is pure red.
        p.fillRect(rect(), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
    const int s = HandleSize();
    DrawTextBorder(p, QRectF(rect()), m_Props, ReportZoomFactor, s);
    if (m_bSelected && m_bFront) {
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        const int w = width(), h = height();
        // These squares must match the regions in HitHandle, or the visible handles would not be
        // where the mouse finds them.
        const QPoint at[] = {{0, 0}, {w / 2 - s / 2, 0}, {w - s, 0}, {w - s, h / 2 - s / 2}, {w - s, h - s},
                             {w / 2 - s / 2, h - s}, {0, h - s}, {0, h / 2 - s / 2}};
        // The one-pixel pen adds a pixel to the outline, so s - 1 draws a square of s pixels.
        for (const QPoint& q : at)
            p.drawRect(QRect(q.x(), q.y(), s - 1, s - 1));
    }
}

// ---- mouse and keys ------------------------------------------------------------------------------------------------

void CReportTextWin::mousePressEvent(QMouseEvent* e)
{
    MarkModified();
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const QPoint p = e->position().toPoint();
    m_nHandle = HitHandle(p);
    // Handles win over the frame band, so a press starts either a resize or a move, not both.
    m_nGrip = m_nHandle ? 0 : HitGrip(p);
    if (m_nHandle || m_nGrip) {
        if (m_pPage) {
            m_pPage->Containers().DeselectContainers(true);
            m_pPage->Containers().SelectContainer(kTextContainer, m_nId);
        }
        m_bSelected = true;
        // The anchor is kept in page coordinates, the same sum that mouseMoveEvent passes to
        // DragTo; the differences between the two are the drag steps.
        m_ptAnchor = p + QPoint(m_rect.left, m_rect.top);
        m_rcDrag = geometry();
        m_nMode = kModeMoving;
        setFocus();
        m_bMoving = m_nGrip != 0;
        m_bResizing = m_nHandle != 0;
        if (m_pPage)
            m_pPage->SetCapture();
        update();
        return;
    }
    Activate();
}

void CReportTextWin::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (IsDragging()) {
        DragTo(p + QPoint(m_rect.left, m_rect.top));
        return;
    }
    // An inactive container leaves the cursor alone, as its handles are not offered yet.
    if (m_nMode == kModeInactive)
        return;
    switch (const int handle = HitHandle(p)) {
    case 1:
    case 3: setCursor(Qt::SizeFDiagCursor); break;
    case 2:
    case 4: setCursor(Qt::SizeBDiagCursor); break;
    case 12:
    case 34: setCursor(Qt::SizeVerCursor); break;
    case 23:
    case 41: setCursor(Qt::SizeHorCursor); break;
    default:
        (void)handle;
        if (HitGrip(p))
            setCursor(Qt::SizeAllCursor);
        else
            unsetCursor();
    }
}

void CReportTextWin::mouseDoubleClickEvent(QMouseEvent* /*e*/)
{
    MarkModified();
    OnProperties();
}

void CReportTextWin::contextMenuEvent(QContextMenuEvent* e) { ShowContextMenu(e->globalPos()); }

void CReportTextWin::ShowContextMenu(QPoint globalPoint)
{
    MarkModified();
    if (!m_pPage || !m_pEdit)
        return;
    // Cut and copy are greyed without a selection, whereas paste is left out altogether when the
    // clipboard has nothing the editor can take.
    const bool hasSelection = m_pEdit->textCursor().hasSelection();
    CMenuEx menu;
    menu.CreatePopupMenu();
    menu.AppendMenuItem(MF_STRING | (hasSelection ? 0u : MF_GRAYED), ID_TEXT_CUT, vx::res::LoadString(6116));
    menu.AppendMenuItem(MF_STRING | (hasSelection ? 0u : MF_GRAYED), ID_TEXT_COPY, vx::res::LoadString(6117));
    if (m_pEdit->canPaste())
        menu.AppendMenuItem(MF_STRING, ID_TEXT_PASTE, vx::res::LoadString(6118));
    menu.AppendMenuItem(MF_SEPARATOR, 0, QStringLiteral(" "));
    menu.AppendMenuItem(MF_STRING, ID_TEXT_COPY_CONTAINER, vx::res::LoadString(6046));
    menu.AppendMenuItem(MF_STRING, ID_TEXT_DELETE_CONTAINER, vx::res::LoadString(6047));
    menu.AppendMenuItem(MF_SEPARATOR, 0, QStringLiteral(" "));
    menu.AppendMenuItem(MF_STRING, ID_TEXT_PROPERTIES, vx::res::LoadString(6048));
    const UINT chosen = menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, globalPoint.x(), globalPoint.y(), m_pPage);
    switch (chosen) {
    case ID_TEXT_CUT: m_pEdit->cut(); break;
    case ID_TEXT_COPY: m_pEdit->copy(); break;
    case ID_TEXT_PASTE: m_pEdit->paste(); break;
    case ID_TEXT_COPY_CONTAINER: OnCopyContainer(); break;
    case ID_TEXT_DELETE_CONTAINER: OnDeleteContainer(); break;   // deletes this container: nothing may follow
    case ID_TEXT_PROPERTIES: OnProperties(); break;
    default: break;
    }
}

void CReportTextWin::keyPressEvent(QKeyEvent* e)
{
    // The key is ignored, and so offered to the parent, unless the page's selected container is a
    // text container.
    if (!m_pPage || m_pPage->Containers().SelectedKind() != kTextContainer) {
        e->ignore();
        return;
    }
    if (m_nMode != kModeMoving) {
        QWidget::keyPressEvent(e);
        return;
    }
    const int cell = GridCellPixels(m_pPage->m_nScreenDpi, m_pPage->m_dGridSpacing, ReportZoomFactor);
    // Arrow keys move by one grid cell when snapping is on, since a smaller step could be snapped
    // straight back; otherwise by one pixel.
    const int step = m_pPage->m_bSnapToGrid && cell >= 1 ? cell : 1;
    const ReportRect b = Bounds();
    ReportRect r = m_rect;
    const bool ctrl = e->modifiers().testFlag(Qt::ControlModifier);
    switch (e->key()) {
    case Qt::Key_Left:
        // Both edges move together, so the size stays. A step that would cross the margin is not
        // taken at all: with left at 105, the margin at 100 and a cell of 10, the box does not
        // move.
        if (r.left - step >= b.left) { r.left -= step; r.right -= step; }
        break;
    case Qt::Key_Up:
        if (r.top - step >= b.top) { r.top -= step; r.bottom -= step; }
        break;
    case Qt::Key_Right:
        if (r.right + step <= b.right) { r.left += step; r.right += step; }
        break;
    case Qt::Key_Down:
        if (r.bottom + step <= b.bottom) { r.top += step; r.bottom += step; }
        break;
    case Qt::Key_Delete: OnDeleteContainer(); return;   // deletes this container
    default:
        if (ctrl && e->key() == Qt::Key_C) {
            OnCopyContainer();
            return;
        }
        if (ctrl && e->key() == Qt::Key_X) {
            CutContainer();
            return;
        }
        // Another key switches from moving to editing; the key itself is used up by this and not
        // typed into the text.
        SetMode(kModeEditing);
        return;
    }
    ApplyRect(r);
    update();
}

bool CReportTextWin::eventFilter(QObject* watched, QEvent* event)
{
    if (m_pEdit && (watched == m_pEdit || watched == m_pEdit->viewport())) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            MarkModified();
            // Runs before the editor sees the press. The event still goes on to the editor, which
            // is writable by then and places the caret.
            if (m_nMode != kModeEditing || !m_bSelected)
                Activate();
            break;
        case QEvent::FocusIn:
            if (m_nMode != kModeEditing)
                Activate();
            break;
        case QEvent::FocusOut:
            // Opening a popup, such as the context menu, must not end editing, and neither must
            // handing the focus to the container itself, as a press on the frame does. Otherwise
            // losing the focus makes the box inactive.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason && !hasFocus()) {
                m_bSelected = false;
                m_pEdit->setReadOnly(true);
                m_nMode = kModeInactive;
                update();
            }
            break;
        case QEvent::MouseButtonDblClick:
            MarkModified();
            OnProperties();
            // Ends the event here, so the editor does not also select the word under the mouse.
            return true;
        case QEvent::ContextMenu:
            // The menu can delete this container, so no member may be read between this call and
            // the return.
            ShowContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        // The filter sees an event before the editor handles it. By the release the caret has
        // moved, so the toolbar shows the format at its new place.
        case QEvent::KeyRelease:
        case QEvent::MouseButtonRelease:
            if (m_pPage && m_pPage->m_pFrame)
                m_pPage->m_pFrame->UpdateFormatToolbar();
            break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the property sheet --------------------------------------------------------------------------------------------

void CReportTextWin::FillSheet(CReportTextPropSheet& sheet)
{
    // Fills the first and third pages. Alignment and font are left to the callers, because they
    // depend on whether a new or an existing text is shown.
    CReportTextPropPageFirst& text = sheet.m_First;
    text.m_crBackground = m_Props.m_crBackground;
    text.m_nVariableMode = m_Props.m_nVariableMode;
    text.m_bShowTitle = m_Props.m_bShowTitle != 0;
    text.m_bTransparent = m_Props.m_bTransparent != 0;
    text.m_nVariableCount = std::clamp(m_Props.m_nVariableCount, 0, kMaxTextVariables);
    std::copy(std::begin(m_Props.m_nVariables), std::end(m_Props.m_nVariables), text.m_nVariables);
    if (m_Props.m_nVariableMode == 0)
        text.m_strText = m_Body.PlainText();
    CReportTextPropPageThird& border = sheet.m_Third;
    border.m_nBorderWidth = m_Props.m_nBorderWidth;
    border.m_nBorderStyle = m_Props.m_nBorderStyle;
    border.m_crBorder = m_Props.m_crBorder;
    // TakeBorderAndLocation later compares the page's inches with these same members to see
    // whether the user changed them.
    border.m_dWidthIn = m_dWidthIn;
    border.m_dHeightIn = m_dHeightIn;
    border.m_dLeftIn = m_dLeftIn;
    border.m_dTopIn = m_dTopIn;
}

void CReportTextWin::TakeBorderAndLocation(const CReportTextPropSheet& sheet)
{
    const CReportTextPropPageThird& border = sheet.m_Third;
    if (!border.m_bShown)
        return;
    // With a selection the border is left as it was, but the location below is still taken.
    if (!m_bSelectionOnly) {
        m_Props.m_nBorderWidth = std::clamp(border.m_nBorderWidth, 0, 4);
        m_Props.m_nBorderStyle = std::clamp(border.m_nBorderStyle, 0, 4);
        m_Props.m_crBorder = border.m_crBorder;
    }
    const int dpi = m_pPage ? m_pPage->m_nScreenDpi : 96;
    const float z = ReportZoomFactor;
    ReportRect r = m_rect;
    bool changed = false;
    // Unchanged inches are not converted back, since cutting to whole pixels could shift a box
    // nobody moved. A left of 1.5 inches at 96 dpi and zoom 2 becomes 288 pixels.
    if (border.m_dLeftIn != m_dLeftIn || border.m_dTopIn != m_dTopIn) {
        const int left = static_cast<int>(z * border.m_dLeftIn * dpi);
        const int top = static_cast<int>(z * border.m_dTopIn * dpi);
        r = {left, top, left + (r.right - r.left), top + (r.bottom - r.top)};
        changed = true;
    }
    // Uses r.left and r.top as set above, so a new position and a new size can be given together.
    if (border.m_dWidthIn != m_dWidthIn || border.m_dHeightIn != m_dHeightIn) {
        r.right = r.left + static_cast<int>(z * border.m_dWidthIn * dpi);
        r.bottom = r.top + static_cast<int>(z * border.m_dHeightIn * dpi);
        changed = true;
    }
    if (changed) {
        ApplyRect(r);
        if (m_pPage)
            ReportPageContainers::FitContainerToMargins(*this, m_pPage->Metrics());
    }
}

// Shows the sheet without looking at a selection and applies the answers to the whole text.
// Returns false on cancel, with m_Props and m_Font unchanged.
bool CReportTextWin::OpenNewSheet()
{
    CReportTextPropSheet sheet(vx::res::LoadString(6115), this);
    FillSheet(sheet);
    sheet.m_First.m_nAlignment = 1;
    if (sheet.DoModal() != IDOK)
        return false;
    const CReportTextPropPageFirst& text = sheet.m_First;
    m_Props.m_crBackground = text.m_crBackground;
    m_Props.m_nVariableCount = std::clamp(text.m_nVariableCount, 0, kMaxTextVariables);
    m_Props.m_nVariableMode = text.m_nVariableMode;
    m_Props.m_bShowTitle = text.m_bShowTitle ? 1 : 0;
    m_Props.m_bTransparent = text.m_bTransparent ? 1 : 0;
    std::copy(std::begin(text.m_nVariables), std::end(text.m_nVariables), m_Props.m_nVariables);
    const CReportTextPropPageSecond& font = sheet.m_Second;
    // If the font page was not opened, its fields are mere defaults and m_Font is kept.
    if (font.m_bShown) {
        m_Font.m_nSize = std::clamp(font.m_nSize, 1, 400);
        m_Font.m_crText = font.m_crText;
        // A mixed state of -1 counts as off here, because the whole text gets one format.
        m_Font.m_nBold = font.m_nBold == 1;
        m_Font.m_nItalic = font.m_nItalic == 1;
        m_Font.m_nUnderline = font.m_nUnderline == 1;
        SetFace(m_Font, font.m_strFace);
    }
    m_Font.m_nAlignment = text.m_nAlignment >= 1 ? text.m_nAlignment : 1;
    TakeBorderAndLocation(sheet);
    // The text must be in m_Props before the formatting below reads it from there.
    if (m_Props.m_nVariableMode == 1)
        ComposeVariableText();
    else
        SetText(m_Props, text.m_strText);
    ApplyTextFormat(TextOf(m_Props));
    update();
    return true;
}

// Applies the sheet in one of two ways: with a selection, character format and alignment go to
// that range; without one, they become the container's own settings and cover the whole text.
void CReportTextWin::OnProperties()
{
    if (!m_pEdit)
        return;
    QTextCursor cursor = m_pEdit->textCursor();
    int start = cursor.selectionStart();
    int end = cursor.selectionEnd();
    CReportTextPropSheet sheet(vx::res::LoadString(6115), this);
    FillSheet(sheet);
    sheet.m_First.m_nAlignment = m_Body.GetAlignment(start, end);
    // Takes over what has been typed, since a rebuild further down formats the text found in
    // m_Props.
    if (m_Props.m_nVariableMode == 0)
        SetText(m_Props, m_Body.PlainText());
    CReportTextPropPageSecond& font = sheet.m_Second;
    font.m_strFace = m_Body.GetFaceName(start, end);
    font.m_nSize = m_Body.GetSizeAtCaret(start);
    font.m_crText = m_Body.GetTextColor(start, end);
    font.m_nBold = m_Body.IsBold(start, end);
    font.m_nItalic = m_Body.IsItalic(start, end);
    font.m_nUnderline = m_Body.IsUnderline(start, end);
    // TakeBorderAndLocation reads this flag, so it stays set until the answers are applied and is
    // cleared on cancel as well.
    m_bSelectionOnly = start != end;
    if (sheet.DoModal() != IDOK) {
        m_bSelectionOnly = false;
        return;
    }
    const CReportTextPropPageFirst& text = sheet.m_First;
    m_Props.m_crBackground = text.m_crBackground;
    m_Props.m_bTransparent = text.m_bTransparent ? 1 : 0;
    // Records whether the displayed text has to be built anew. This must be worked out before
    // m_Props is overwritten below, or there would be no difference left to see.
    bool binding = text.m_bTitleChanged || text.m_nVariableCount != m_Props.m_nVariableCount ||
                   text.m_nVariableMode != m_Props.m_nVariableMode ||
                   text.m_bShowTitle != (m_Props.m_bShowTitle != 0);
    for (int k = 0; k < kMaxTextVariables; ++k)
        binding = binding || text.m_nVariables[k] != m_Props.m_nVariables[k];
    if (!m_bSelectionOnly) {
        m_Props.m_nVariableCount = std::clamp(text.m_nVariableCount, 0, kMaxTextVariables);
        m_Props.m_nVariableMode = text.m_nVariableMode;
        m_Props.m_bShowTitle = text.m_bShowTitle ? 1 : 0;
        std::copy(std::begin(text.m_nVariables), std::end(text.m_nVariables), m_Props.m_nVariables);
    }
    TakeBorderAndLocation(sheet);
    const int alignment = text.m_nAlignment;
    if (m_bSelectionOnly) {
        // The selection may grow here, so start and end are read again before formatting.
        SelectWholeVariable();
        cursor = m_pEdit->textCursor();
        start = cursor.selectionStart();
        end = cursor.selectionEnd();
        if (font.m_bShown) {
            m_Body.SetTextColor(start, end, font.m_crText);
            if (!font.m_strFace.isEmpty())
                m_Body.SetFaceName(start, end, font.m_strFace);
            if (font.m_nSize > 0)
                m_Body.SetFontSize(start, end, std::clamp(font.m_nSize, 1, 400), m_fZoom);
            // -1 stands for a mixed selection the user left alone; skipping it keeps the bold and
            // plain parts as they are. Italic and underline work the same way.
            if (font.m_nBold >= 0)
                m_Body.SetBold(start, end, font.m_nBold == 1);
            if (font.m_nItalic >= 0)
                m_Body.SetItalic(start, end, font.m_nItalic == 1);
            if (font.m_nUnderline >= 0)
                m_Body.SetUnderline(start, end, font.m_nUnderline == 1);
        }
        if (alignment >= 1) {
            m_Body.SetAlignment(start, end, alignment);
            m_Font.m_nAlignment = alignment;
        }
        m_bSelectionOnly = false;
    } else {
        if (font.m_bShown) {
            m_Font.m_nSize = font.m_nSize > 0 ? std::clamp(font.m_nSize, 1, 400) : m_Font.m_nSize;
            m_Font.m_crText = font.m_crText;
            if (font.m_nBold >= 0)
                m_Font.m_nBold = font.m_nBold;
            if (font.m_nItalic >= 0)
                m_Font.m_nItalic = font.m_nItalic;
            if (font.m_nUnderline >= 0)
                m_Font.m_nUnderline = font.m_nUnderline;
            if (!font.m_strFace.isEmpty())
                SetFace(m_Font, font.m_strFace);
        }
        if (alignment >= 1)
            m_Font.m_nAlignment = alignment;
        // A change of variables, mode or titles rebuilds the text, and formatting given to single
        // ranges is replaced by m_Font.
        if (binding) {
            if (m_Props.m_nVariableMode == 1)
                ComposeVariableText();
            ApplyTextFormat(TextOf(m_Props));
        } else if (font.m_bShown || alignment >= 1) {
            // Nothing in the text itself changed, so the format is laid over the existing
            // characters, and mixed attributes the user left alone survive.
            const int length = static_cast<int>(m_Body.PlainText().size());
            if (font.m_bShown) {
                m_Body.SetTextColor(0, length, m_Font.m_crText);
                m_Body.SetFaceName(0, length, FaceOf(m_Font));
                m_Body.SetFontSize(0, length, m_Font.m_nSize, m_fZoom);
                if (font.m_nBold >= 0)
                    m_Body.SetBold(0, length, m_Font.m_nBold == 1);
                if (font.m_nItalic >= 0)
                    m_Body.SetItalic(0, length, m_Font.m_nItalic == 1);
                if (font.m_nUnderline >= 0)
                    m_Body.SetUnderline(0, length, m_Font.m_nUnderline == 1);
            }
            m_Body.SetAlignment(0, length, m_Font.m_nAlignment);
        }
    }
    update();
    if (m_pPage && m_pPage->m_pFrame)
        m_pPage->m_pFrame->UpdateFormatToolbar();
}

// ---- container commands --------------------------------------------------------------------------------------------

void CReportTextWin::OnDeleteContainer()
{
    // The snapshot needs the live container, so it comes before the removal.
    SaveUndoState(2);
    if (m_pPage)
        m_pPage->RemoveTextContainer(m_nId);   // deletes this object
}

void CReportTextWin::OnCopyContainer()
{
    if (!m_pPage || !m_pPage->m_pFrame)
        return;
    // OnCopy is told no container, so this one is made the page's selection first; CutContainer
    // does the same for OnCut.
    m_pPage->Containers().SelectContainer(kTextContainer, m_nId);
    m_pPage->m_pFrame->Clipboard().ClearSelectAll();
    m_pPage->m_pFrame->OnCopy();
}

void CReportTextWin::CutContainer()
{
    if (!m_pPage || !m_pPage->m_pFrame)
        return;
    m_pPage->Containers().SelectContainer(kTextContainer, m_nId);
    m_pPage->m_pFrame->Clipboard().ClearSelectAll();
    m_pPage->m_pFrame->OnCut();
}

void CReportTextWin::OnDelete() {}

void CReportTextWin::SetShown(bool shown)
{
    IReportContainer::SetShown(shown);
    setVisible(shown);
}

// Makes a copy without a parent widget; the caller owns it, and SetPage later places it on a page
// and shows it.
std::unique_ptr<IReportContainer> CReportTextWin::MakePasteCopy(int newId, ReportPoint at) const
{
    // `at` is at zoom 100; the copy takes the source's size at the zoom.
    const float z = ReportZoomFactor > 0 ? ReportZoomFactor : 1.0f;
    // A paste point of 100 at zoom 1.5 becomes 150 pixels; the constructor divides it again for
    // its zoom 1 values.
    const int left = static_cast<int>(at.x * z);
    const int top = static_cast<int>(at.y * z);
    const ReportRect r{left, top, left + (m_rect.right - m_rect.left), top + (m_rect.bottom - m_rect.top)};
    auto copy = std::make_unique<CReportTextWin>(nullptr, newId, r, false);
    copy->m_Props = m_Props;
    copy->m_Font = m_Font;
    copy->m_bLoaded = true;
    // The rich text is copied instead of being formatted anew, so formatting of single ranges is
    // carried over.
    copy->m_Body.SetRtf(m_Body.Rtf());
    copy->m_Body.Sizes() = m_Body.Sizes();
    copy->m_fZoom = m_fZoom;
    copy->m_pPage = m_pPage;   // until the target page adopts it
    // Has to follow the page assignment: the constructor ran without a page and worked out the
    // inches with 96 dpi.
    copy->UpdateInches();
    return copy;
}

ReportPoint CReportTextWin::PasteOrigin() const
{
    return {static_cast<int>(m_fBaseLeft), static_cast<int>(m_fBaseTop)};
}

ReportPoint CReportTextWin::PastePoint(ReportPoint point, float zoomPercent) const
{
    // The page's paste point at zoom 100.
    const float percent = zoomPercent > 0 ? zoomPercent : 100.0f;
    // 300 pixels at 150 percent give 200 at zoom 100, the scale MakePasteCopy expects; a zoom of
    // zero or less counts as 100.
    return {static_cast<int>(point.x * 100 / percent), static_cast<int>(point.y * 100 / percent)};
}
