/*
 * Implements one page of the report designer: a child window that paints the paper, holds the
 * containers and turns mouse, key and menu input into actions on them or on the frame. The page's
 * pixel size follows from its paper, the screen resolution and a zoom shared by all pages, so a
 * new setup or zoom adjusts the containers, recomputes the size and centres the window, with
 * paints suppressed while containers move. Containers that are widgets paint themselves and the
 * page draws the rest. Text formatting acts on the selected text container's editor range.
 */
#include "report/designer/ReportDoc.h"

#include "app/VexaLumoraApp.h"
#include "platform/UiService.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportImageWin.h"
#include "report/designer/ReportTextWin.h"
#include "report/model/ReportUndoSnapshot.h"
#include "resources/StringTable.h"
#include "uikit/MenuEx.h"

#include <QApplication>
#include <QPainter>
#include <QTextCursor>

#include <atomic>

using namespace vx::report;

// One zoom serves all pages and cells, as a factor: the frame's 150 percent is 1.5 here.
float ReportZoomFactor = 1.0f;
int ReportHandleSize = kReportHandleSize;
float ReportTemplateScale = 1.0f;

namespace {
// Counts finished paints over all pages; a paint skipped during a relayout is not counted.
std::atomic<int> g_nPagePaints{0};

// Over the whole page and above its containers: the dotted frame of every container being moved or resized, each dot
// the inverse of the pixel under it, so that it shows on the paper and on dark and light pictures alike. It takes no
// mouse input and draws nothing else, so the page and its containers show through.
class DragFrameLayer final : public QWidget {
public:
    explicit DragFrameLayer(CReportDoc* page) : QWidget(page), m_pPage(page)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The layer stays hidden until UpdateDragFrames finds a container being dragged.
        hide();
    }

protected:
    void paintEvent(QPaintEvent* /*e*/) override
    {
        QPainter painter(this);
        // This mode inverts what is already drawn, so the pen's colour has no effect and its dots
        // only choose the pixels.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        for (IReportContainer* c : m_pPage->Containers().StackingOrder())
            if (const std::optional<ReportRect> frame = c->DragFrame())
                painter.drawRect(QRect(frame->left, frame->top, frame->right - frame->left - 1,
                                       frame->bottom - frame->top - 1));
    }

private:
    CReportDoc* m_pPage;
};

} // namespace

CReportDoc::CReportDoc(CReportFrame* frame, float paperWidth, float paperHeight, COLORREF paperColour, float left,
                       float top, float right, float bottom, COLORREF marginColour, bool marginsVisible, bool portrait)
    : m_pFrame(frame), m_crMargin(marginColour), m_bMarginsVisible(marginsVisible), m_crPaper(paperColour),
      m_bPortrait(portrait)
{
    // This resets the shared zoom, not just this page's; CreatePage then takes the frame's zoom
    // again. The default constructor leaves the zoom alone.
    ReportZoomFactor = 1.0f;
    ReportHandleSize = kReportHandleSize;
    m_Paper = {paperWidth, paperHeight, left, top, right, bottom};
}

CReportDoc::CReportDoc() { ReportHandleSize = kReportHandleSize; }

// Container windows are owned by the list and are also children of this widget, so they are
// released here, before QWidget's destructor deletes the children that remain.
CReportDoc::~CReportDoc() { m_Containers.Clear(); }

int CReportDoc::PaintCount() { return g_nPagePaints.load(); }

// The rectangle passed in is ignored, as the place is computed from paper and zoom. Without a
// frame there is no resolution or zoom to work with, and the call fails.
BOOL CReportDoc::CreatePage(const QString& title, DWORD style, const RECT& /*rect*/, CReportFrame* frame)
{
    m_pFrame = frame;
    if (!frame)
        return FALSE;
    // The window takes the paper's size at the frame's zoom, centred in the frame's client.
    m_nScreenDpi = frame->GetLogPixelsX();
    ReportZoomFactor = frame->GetZoom() / 100.0f;
    // A page of an Implant report starts with the range of sections the screen shows.
    if (frame->m_nScreenCode == kReportImplant) {
        const ImplantReportContext shown = ReportPictureSource().ImplantContext();
        m_nRangeFirst = shown.firstRelative;
        m_nRangeLast = shown.lastRelative;
    }
    // This needs the resolution and zoom set above, and the centring below needs the width it
    // computes.
    RecalcPageSize();
    const int x = CentredPageX(frame->GetMDIClientSize().width(), m_fPageWidth);
    const CRect place(x, 0, x + static_cast<int>(m_fPageWidth), static_cast<int>(m_fPageHeight));
    return Create(title, style, place, frame);
}

void CReportDoc::RecalcPageSize()
{
    m_fPageWidth = PageWidthPixels(m_Paper, m_nScreenDpi, ReportZoomFactor);
    m_fPageHeight = PageHeightPixels(m_Paper, m_nScreenDpi, ReportZoomFactor);
}

void CReportDoc::MoveToCentre()
{
    if (!m_pFrame)
        return;
    const int x = CentredPageX(m_pFrame->GetMDIClientSize().width(), m_fPageWidth);
    MoveWindow(x, 0, static_cast<int>(m_fPageWidth), static_cast<int>(m_fPageHeight));
    // The client recomputes its layout after the move, so it works from the page's new size.
    if (CMDIClient* client = GetMDIClient())
        client->RecalcLayout();
}

ReportPageMetrics CReportDoc::Metrics() const { return {m_Paper, m_nScreenDpi, ReportZoomFactor}; }

ReportPageLook CReportDoc::Look() const
{
    ReportPageLook look;
    look.paper = m_Paper;
    look.paperColour = m_crPaper;
    look.marginColour = m_crMargin;
    look.marginsVisible = m_bMarginsVisible;
    look.grid = {m_dGridSpacing, m_nGridStyle, m_crGrid, m_bGridVisible, m_bSnapToGrid};
    look.dpi = m_nScreenDpi;
    look.zoom = ReportZoomFactor;
    look.background = 0xFFFFFF;
    return look;
}

void CReportDoc::ApplyPageSetup(float width, float height, COLORREF paperColour, float left, float top, float right,
                                float bottom, COLORREF marginColour, bool marginsVisible)
{
    m_crPaper = paperColour;
    m_crMargin = marginColour;
    m_bMarginsVisible = marginsVisible;
    // Resolution and zoom are read again even if the paper stays the same.
    if (m_pFrame) {
        m_nScreenDpi = m_pFrame->GetLogPixelsX();
        ReportZoomFactor = m_pFrame->GetZoom() / 100.0f;
    }
    const ReportPaper next{width, height, left, top, right, bottom};
    // Only a change of size or margins moves containers; new colours or margin visibility just
    // repaint.
    if (next.width != m_Paper.width || next.height != m_Paper.height || next.left != m_Paper.left ||
        next.top != m_Paper.top || next.right != m_Paper.right || next.bottom != m_Paper.bottom) {
        m_Paper = next;
        // Moving containers can trigger paints, and the flag drops them until all are in place.
        // FitAllToMargins works from Metrics(), so m_Paper must already hold the new values.
        m_bRelayout = true;
        RecalcPageSize();
        m_Containers.FitAllToMargins(Metrics());
        m_bRelayout = false;
        MoveToCentre();
    }
    Invalidate();
}

void CReportDoc::ApplyGridSettings(double spacing, int style, COLORREF colour, bool visible, bool snap)
{
    const bool spacingChanged = spacing != m_dGridSpacing;
    const bool snapChanged = snap != m_bSnapToGrid;
    m_dGridSpacing = spacing;
    m_nGridStyle = style;
    m_crGrid = colour;
    m_bGridVisible = visible;
    m_bSnapToGrid = snap;
    // Containers move only when snapping has just been switched on or the spacing changed while it
    // is on. A new style, colour or visibility leaves them where they are.
    if (snap && (snapChanged || spacingChanged))
        m_Containers.SnapAllContainers();
    Invalidate();
}

void CReportDoc::ApplyZoom(float previousZoom)
{
    // Without a frame the shared zoom stays as it is.
    ReportZoomFactor = m_pFrame ? m_pFrame->GetZoom() / 100.0f : ReportZoomFactor;
    m_bRelayout = true;
    // The containers get both the old and the new zoom, so the caller must pass the value that
    // held before the frame's zoom changed.
    m_Containers.ApplyZoom(previousZoom, ReportZoomFactor);
    m_bRelayout = false;
    RecalcPageSize();
    Invalidate();
    MoveToCentre();
}

// The setters in this class do not touch m_PageRecord, so the record matches the page only after
// this call. Call it before the record is read or saved.
void CReportDoc::UpdatePageRecord()
{
    m_PageRecord.m_nRecordSize = kPageRecordBytes;
    m_PageRecord.m_bPortrait = m_bPortrait ? 1 : 0;
    m_PageRecord.m_bGridVisible = m_bGridVisible ? 1 : 0;
    m_PageRecord.m_bSnapToGrid = m_bSnapToGrid ? 1 : 0;
    m_PageRecord.m_bMarginsVisible = m_bMarginsVisible ? 1 : 0;
    m_PageRecord.m_nGridStyle = m_nGridStyle;
    m_PageRecord.m_crPage = m_crPaper;
    m_PageRecord.m_crMargin = m_crMargin;
    m_PageRecord.m_crGrid = m_crGrid;
    m_PageRecord.m_dPaperWidth = m_Paper.width;
    m_PageRecord.m_dPaperHeight = m_Paper.height;
    m_PageRecord.m_dMarginLeft = m_Paper.left;
    m_PageRecord.m_dMarginTop = m_Paper.top;
    m_PageRecord.m_dMarginRight = m_Paper.right;
    m_PageRecord.m_dMarginBottom = m_Paper.bottom;
    m_PageRecord.m_dGridSpacing = m_dGridSpacing;
}

void CReportDoc::paintEvent(QPaintEvent* /*e*/)
{
    if (m_bRelayout)
        return;
    QPainter painter(this);
    PaintReportPage(painter, Look(), width(), height());
    // Containers that are windows paint themselves; the others are drawn here. The drag frames lie on the layer above.
    for (IReportContainer* c : m_Containers.StackingOrder())
        if (c->IsShown() && !dynamic_cast<QWidget*>(c))
            c->Draw(painter, 1.0);
    ++g_nPagePaints;
}

void CReportDoc::UpdateDragFrames()
{
    bool dragging = false;
    // One container with a drag frame is enough to show the layer.
    for (IReportContainer* c : m_Containers.StackingOrder())
        dragging = dragging || c->DragFrame().has_value();
    if (dragging) {
        // The layer is made on the first drag and then kept; as a child of the page it is deleted
        // with it.
        if (!m_pDragFrames)
            m_pDragFrames = new DragFrameLayer(this);
        m_pDragFrames->setGeometry(rect());
        // Raised on each call, because a container raised in the meantime would cover the frames.
        m_pDragFrames->raise();
        m_pDragFrames->show();
        m_pDragFrames->update();
    } else if (m_pDragFrames) {
        m_pDragFrames->hide();
    }
    // The page is repainted too, as containers that are not windows are drawn by it.
    update();
}

bool CReportDoc::DrawContainers(QPainter& painter, double scale)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool drawn = m_Containers.DrawContainers(painter, scale);
    // The cursor is restored before the message box, so the user does not answer it under a wait
    // cursor.
    QApplication::restoreOverrideCursor();
    if (!drawn)
        theApp.MessageBoxFromIds(this, IDS_NO_CONTIGUOUS_MEMORY, IDS_REPORT_ERROR_CAPTION, MB_OK);
    return drawn;
}

void CReportDoc::DeselectContainers(bool all)
{
    m_Containers.DeselectContainers(all);
    // Select-all is also remembered by the frame's clipboard. Left set, it would make the Delete
    // key remove the whole page's containers after they were deselected.
    if (all && m_pFrame)
        m_pFrame->Clipboard().ClearSelectAll();
}

void CReportDoc::OnLButtonDown(UINT /*flags*/, CPoint /*point*/)
{
    // All containers are deselected only if select-all is on for this page.
    DeselectContainers(m_pFrame && m_pFrame->Clipboard().SelectAllOn(m_nPageIndex));
    if (m_pFrame)
        m_pFrame->m_bModified = true;
    // Taking the focus lets the keys reach OnKeyDown after a click on the paper.
    SetFocus();
}

// While a container is dragged the page holds the mouse and hands every move and the release to it.
void CReportDoc::OnMouseMove(UINT /*flags*/, CPoint point)
{
    if (CReportTextWin* text = SelectedText(); text && text->IsDragging())
        text->DragTo(QPoint(point.x, point.y));
}

void CReportDoc::OnLButtonUp(UINT /*flags*/, CPoint /*point*/)
{
    if (CReportTextWin* text = SelectedText(); text && text->IsDragging()) {
        ReleaseCapture();
        text->EndDrag();
        // The windows go back to the order of the container list once the drag has ended.
        ApplyStackingOrder();
    }
}

void CReportDoc::OnRButtonDown(UINT /*flags*/, CPoint /*point*/)
{
    // The press only clears the selection; the menu waits for the release.
    DeselectContainers(m_pFrame && m_pFrame->Clipboard().SelectAllOn(m_nPageIndex));
    SetFocus();
}

void CReportDoc::OnRButtonUp(UINT /*flags*/, CPoint point)
{
    const ReportRect margins = MarginRectPixels(m_Paper, m_nScreenDpi, ReportZoomFactor);
    // The left and top edges count as inside, the right and bottom ones do not: with margins from
    // 50 to 750, x = 749 opens the menu and x = 750 does not.
    const bool inside = point.x >= margins.left && point.x < margins.right && point.y >= margins.top &&
                        point.y < margins.bottom;
    if (inside)
        ShowPagePopupMenu(point);
    if (m_pFrame)
        m_pFrame->m_bModified = true;
}

void CReportDoc::OnLButtonDblClk(UINT /*flags*/, CPoint /*point*/)
{
    if (m_pFrame)
        m_pFrame->OnPageSetup();
}

// Finds the text for a toolbar command in a table of command and string ids, cut to 79 characters.
// A command not in the table gets an empty text.
QString CReportDoc::ToolTipText(UINT id)
{
    static const std::pair<UINT, UINT> kTips[] = {
        {35025, 6090}, {35093, 6091}, {35179, 6092}, {35159, 6087}, {35158, 6088}, {35160, 6089}, {35140, 6096},
        {35138, 6097}, {35139, 6098}, {35137, 6094}, {35136, 6095}, {35134, 6099}, {35135, 6100}, {35181, 6093},
    };
    for (const auto& [command, text] : kTips)
        if (command == id)
            return vx::res::LoadString(text).left(79);
    return {};
}

void CReportDoc::BuildPagePopup(CMenu& menu) const
{
    auto* ex = dynamic_cast<CMenuEx*>(&menu);
    // Fills either kind of menu: a CMenuEx through its own AppendMenuItem, a plain CMenu through
    // AppendMenu.
    auto append = [&](UINT flags, UINT id, const QString& text) {
        if (ex)
            ex->AppendMenuItem(flags, id, text);
        else
            menu.AppendMenu(flags, id, text);
    };
    append(MF_STRING, ID_REPORT_ADD_IMAGE, vx::res::LoadString(IDS_POPUP_ADD_IMAGE));
    append(MF_STRING, ID_REPORT_ADD_TEXT, vx::res::LoadString(IDS_POPUP_ADD_TEXT));
    append(MF_SEPARATOR, 0, QStringLiteral(" "));
    append(MF_STRING, ID_REPORT_ADD_PAGE_POPUP, vx::res::LoadString(IDS_POPUP_ADD_PAGE));
    append(MF_STRING, ID_REPORT_DELETE_PAGE, vx::res::LoadString(IDS_POPUP_DELETE_PAGE));
    append(MF_SEPARATOR, 0, QStringLiteral(" "));
    append(MF_STRING, ID_REPORT_PAGE_PROPERTIES, vx::res::LoadString(IDS_POPUP_PAGE_PROPERTIES));
    // The paste entry and its separator appear only while the clipboard has a container that can
    // be pasted.
    if (m_pFrame && m_pFrame->Clipboard().CanPasteContainer(m_pFrame->PageLookup())) {
        append(MF_SEPARATOR, 0, QStringLiteral(" "));
        append(MF_STRING, ID_REPORT_PASTE_CONTAINER, vx::res::LoadString(IDS_POPUP_PASTE_CONTAINER));
    }
}

void CReportDoc::ShowPagePopupMenu(CPoint point)
{
    CMenuEx menu;
    menu.CreatePopupMenu();
    BuildPagePopup(menu);
    // The point is kept in page coordinates for OnCommand, which places a new or pasted container
    // there. Only the menu's own position is converted to the screen, and the point must be set
    // before the menu opens.
    m_ptPopup = {point.x, point.y};
    POINT screen{point.x, point.y};
    ClientToScreen(&screen);
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, this);
}

void CReportDoc::OnDeletePage()
{
    if (theApp.MessageBoxFromIds(this, IDS_DELETE_PAGE_QUESTION, IDS_REPORT_WARNING_CAPTION, MB_YESNO) != IDYES)
        return;
    if (m_pFrame)
        m_pFrame->DeletePage(m_nPageIndex);   // deletes this page: nothing may follow
}

BOOL CReportDoc::OnCommand(UINT id, UINT code)
{
    // Handles only menu choices, which carry code 0, and only with a frame; the rest goes to the
    // base class.
    if (code == 0 && m_pFrame) {
        switch (id) {
        case ID_REPORT_ADD_PAGE_POPUP: m_pFrame->OnAddPage(); return TRUE;
        // The page may be gone after this call, so the function returns without touching a member.
        case ID_REPORT_DELETE_PAGE: OnDeletePage(); return TRUE;
        case ID_REPORT_ADD_TEXT: OnAddText(m_ptPopup); return TRUE;
        // The insert commands have no click to go by, so they use a fixed point; the popup's
        // commands use the point of the right click.
        case ID_REPORT_INSERT_TEXT: OnAddText({200, 200}); return TRUE;
        case ID_REPORT_PAGE_PROPERTIES: m_pFrame->OnPageSetup(); return TRUE;
        case ID_REPORT_ADD_IMAGE: OnAddImage(m_ptPopup); return TRUE;
        case ID_REPORT_INSERT_IMAGE: OnAddImage({200, 200}); return TRUE;
        case ID_REPORT_PASTE_CONTAINER:
            // The paste point has to be set before OnPaste runs.
            m_pFrame->Clipboard().SetPastePoint(m_ptPopup);
            m_pFrame->OnPaste();
            return TRUE;
        default: break;
        }
    }
    return CMDIChildWnd::OnCommand(id, code);
}

LRESULT CReportDoc::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return CMDIChildWnd::OnMessage(message, wParam, lParam);
}

BOOL CReportDoc::OnMouseWheel(UINT /*flags*/, short delta, CPoint /*screenPoint*/)
{
    CMDIClient* client = GetMDIClient();
    // Scrolls one line for each wheel message, whatever the size of delta, and only when the page
    // is taller than the client area. The message counts as handled either way.
    if (client && m_pFrame && m_pFrame->GetMDIClientSize().height() < m_fPageHeight)
        client->SendMessage(WM_VSCROLL, delta <= 0 ? SB_LINEDOWN : SB_LINEUP, 0);
    return TRUE;
}

void CReportDoc::OnKeyDown(UINT vk, UINT repeat, UINT flags)
{
    if (!m_pFrame)
        return;
    const bool ctrl = QApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    CMDIClient* client = GetMDIClient();
    const bool taller = m_pFrame->GetMDIClientSize().height() < m_fPageHeight;
    switch (vk) {
    // Page numbers stop at both ends: Left on page 0 selects page 0 again, and Right on the last
    // page selects that page.
    case VK_LEFT: m_pFrame->SelectPage(m_nPageIndex - 1 < 0 ? 0 : m_nPageIndex - 1, 0); return;
    case VK_RIGHT:
        m_pFrame->SelectPage(m_nPageIndex + 1 < m_pFrame->GetPageCount() ? m_nPageIndex + 1 : m_nPageIndex, 0);
        return;
    case VK_UP:
    case VK_DOWN:
        if (taller && client)
            for (UINT i = 0; i < (repeat ? repeat : 1); ++i)
                client->SendMessage(WM_VSCROLL, vk == VK_UP ? SB_LINEUP : SB_LINEDOWN, 0);
        return;
    case VK_DELETE:
        // Delete acts here only when select-all is on for this page; otherwise the key is
        // swallowed without effect.
        if (m_pFrame->Clipboard().SelectAllOn(m_nPageIndex)) {
            // Each removal is recorded as the container's own Delete records it.
            for (IReportContainer* c : m_Containers.StackingOrder())
                if (auto* text = dynamic_cast<CReportTextWin*>(c))
                    text->SaveUndoState(kUndoAddedOrRemoved);
                else if (auto* image = dynamic_cast<CReportImageWin*>(c))
                    image->SaveUndoState(kUndoAddedOrRemoved);
            // This has to be read before the deletion, after which no text container is left to
            // find.
            const bool hadText = !m_Containers.OfKind(kTextContainer).empty();
            m_Containers.DeleteContainers(kNoContainer, -1, true);
            if (hadText)
                m_pFrame->OnLastTextRemoved();
            Invalidate();
        }
        return;
    default: break;
    }
    // Letters without Ctrl, and Ctrl combinations not listed, go on to the base class.
    if (ctrl) {
        switch (vk) {
        case 'C': m_pFrame->OnCopy(); return;
        case 'X': m_pFrame->OnCut(); return;
        case 'A': m_pFrame->OnSelectAll(); return;
        case 'V': m_pFrame->OnPaste(); return;
        default: break;
        }
    }
    CMDIChildWnd::OnKeyDown(vk, repeat, flags);
}

// ---- text containers -------------------------------------------------------------------------------------------------

CReportTextWin* CReportDoc::OnAddText(ReportPoint at)
{
    // 150 x 150 base pixels at the point, with the page's next text id.
    const int side = static_cast<int>(150 * ReportZoomFactor);
    const ReportRect rect{at.x, at.y, at.x + side, at.y + side};
    m_Containers.DeselectContainers(false);
    auto owned = std::make_unique<CReportTextWin>(this, m_Containers.GetNextContainerId(kTextContainer), rect, true);
    CReportTextWin* text = owned.get();
    // Its property sheet first: cancelled, there is no container.
    if (!text->OpenNewSheet())
        return nullptr;
    // From here on the list owns the container and `owned` is empty, so only the plain pointer may
    // be used.
    m_Containers.Add(std::move(owned));
    // The container is fitted first, so that it is selected, edited and recorded for undo at its
    // final place.
    ReportPageContainers::FitContainerToMargins(*text, Metrics());
    m_Containers.SelectContainer(kTextContainer, text->Id());
    text->SetMode(kModeEditing);
    text->raise();
    text->SaveUndoState(2);
    if (m_pFrame)
        m_pFrame->m_bModified = true;
    return text;
}

CReportTextWin* CReportDoc::AddTextContainerFrom(const ReportTextRecord& record, float templateZoom)
{
    // Takes the record's rectangle from the template's zoom to the page's: with a template scale
    // of 2, a zoom of 1.5 and a template zoom of 1, k is 3 and a left of 10 becomes 30. A template
    // zoom of zero or less counts as 1.
    const float k = ReportTemplateScale * ReportZoomFactor / (templateZoom > 0 ? templateZoom : 1.0f);
    const ReportRect& s = record.props.m_rc;
    const ReportRect rect{static_cast<int>(s.left * k), static_cast<int>(s.top * k), static_cast<int>(s.right * k),
                          static_cast<int>(s.bottom * k)};
    // The container gets the page's next free text id, so it cannot clash with one already here.
    auto owned = std::make_unique<CReportTextWin>(this, m_Containers.GetNextContainerId(kTextContainer), rect, false);
    CReportTextWin* text = owned.get();
    text->RebuildFromRecord(record);
    text->Select(false);
    m_Containers.Add(std::move(owned));
    ReportPageContainers::FitContainerToMargins(*text, Metrics());
    return text;
}

void CReportDoc::RemoveTextContainer(int id)
{
    // An unknown id changes nothing and does not notify the frame.
    if (!m_Containers.Remove(kTextContainer, id))
        return;
    update();
    // The frame is told only when the page has just lost its last text container.
    if (m_pFrame && m_Containers.OfKind(kTextContainer).empty())
        m_pFrame->OnLastTextRemoved();
}

void CReportDoc::AdoptContainerWindows()
{
    AdoptImageWindows();
    // Text windows that already belong to this page are skipped. The others get this page first,
    // then their rectangle, and visibility last, because Qt hides a widget whose parent changes.
    for (IReportContainer* c : m_Containers.OfKind(kTextContainer))
        if (auto* text = dynamic_cast<CReportTextWin*>(c); text && text->parentWidget() != this) {
            text->SetPage(this);
            text->ApplyRect(text->Rect());
            text->setVisible(text->IsShown());
        }
    AdoptMultiImageWindows();
    // The order is applied last, when all windows are children of this page and can be stacked
    // against each other.
    ApplyStackingOrder();
}

void CReportDoc::ApplyStackingOrder()
{
    // Each raise puts a window above those before it, so the last in the list ends on top.
    // Containers that are not windows are skipped.
    for (IReportContainer* c : m_Containers.StackingOrder())
        if (auto* w = dynamic_cast<QWidget*>(c))
            w->raise();
}

CReportTextWin* CReportDoc::SelectedText() const
{
    // Yields null when nothing or another kind of container is selected, and the formatting
    // functions below then do nothing or return 0 or an empty text.
    if (m_Containers.SelectedKind() != kTextContainer)
        return nullptr;
    return dynamic_cast<CReportTextWin*>(m_Containers.Find(kTextContainer, m_Containers.SelectedId()));
}

namespace {

// The editor's selection of a text container, widened to a whole variable first.
std::pair<int, int> FormatRange(CReportTextWin* text, bool widen)
{
    if (widen)
        text->SelectWholeVariable();
    const QTextCursor c = text->Editor()->textCursor();
    return {c.selectionStart(), c.selectionEnd()};
}

}  // namespace

void CReportDoc::SetSelectedTextAlign(int alignment)
{
    if (CReportTextWin* text = SelectedText()) {
        const auto [start, end] = FormatRange(text, true);
        text->Body().SetAlignment(start, end, alignment);
        // The container's own font record follows the text, here and in the setters below, so the
        // two do not drift apart.
        text->m_Font.m_nAlignment = alignment;
    }
}

void CReportDoc::ToggleSelectedTextBold()
{
    if (CReportTextWin* text = SelectedText()) {
        const auto [start, end] = FormatRange(text, true);
        // ToggleBold decides the new state from the range and returns it, and the record takes
        // that state rather than flipping its own. Italic and underline work alike.
        text->m_Font.m_nBold = text->Body().ToggleBold(start, end) ? 1 : 0;
    }
}

void CReportDoc::ToggleSelectedTextItalic()
{
    if (CReportTextWin* text = SelectedText()) {
        const auto [start, end] = FormatRange(text, true);
        text->m_Font.m_nItalic = text->Body().ToggleItalic(start, end) ? 1 : 0;
    }
}

void CReportDoc::ToggleSelectedTextUnderline()
{
    if (CReportTextWin* text = SelectedText()) {
        const auto [start, end] = FormatRange(text, true);
        text->m_Font.m_nUnderline = text->Body().ToggleUnderline(start, end) ? 1 : 0;
    }
}

void CReportDoc::SetSelectedTextColor(COLORREF colour)
{
    if (CReportTextWin* text = SelectedText()) {
        const auto [start, end] = FormatRange(text, true);
        text->Body().SetTextColor(start, end, colour);
        text->m_Font.m_crText = colour;
    }
}

void CReportDoc::SetSelectedTextFontName(const QString& face)
{
    if (CReportTextWin* text = SelectedText()) {
        const auto [start, end] = FormatRange(text, true);
        text->Body().SetFaceName(start, end, face);
        SetFace(text->m_Font, face);
    }
}

void CReportDoc::SetSelectedTextFontSize(int size)
{
    // Sizes outside 1 to 400 are ignored and the text keeps its size.
    if (size < 1 || size > 400)
        return;
    if (CReportTextWin* text = SelectedText()) {
        const auto [start, end] = FormatRange(text, true);
        // The body gets the zoom along with the size, while the font record keeps the size without
        // zoom.
        text->Body().SetFontSize(start, end, size, ReportZoomFactor);
        text->m_Font.m_nSize = size;
    }
}

int CReportDoc::GetSelectedTextBold() const
{
    CReportTextWin* text = SelectedText();
    // The result is 0 both for text that is not bold and when no text container is selected; the
    // italic and underline queries do the same.
    return text ? text->Body().IsBold(FormatRange(text, false).first, FormatRange(text, false).second) : 0;
}

int CReportDoc::GetSelectedTextItalic() const
{
    CReportTextWin* text = SelectedText();
    return text ? text->Body().IsItalic(FormatRange(text, false).first, FormatRange(text, false).second) : 0;
}

int CReportDoc::GetSelectedTextUnderline() const
{
    CReportTextWin* text = SelectedText();
    return text ? text->Body().IsUnderline(FormatRange(text, false).first, FormatRange(text, false).second) : 0;
}

int CReportDoc::GetSelectedTextAlign(int alignment) const
{
    CReportTextWin* text = SelectedText();
    if (!text)
        return 0;
    const auto [start, end] = FormatRange(text, false);
    // Answers whether the range has the given alignment, not which one it has, so a caller asks
    // once for each alignment.
    return text->Body().HasAlignment(start, end, alignment);
}

COLORREF CReportDoc::GetSelectedTextColor() const
{
    CReportTextWin* text = SelectedText();
    // 0 is also the value of black, so the result does not show whether a text container is
    // selected.
    if (!text)
        return 0;
    const auto [start, end] = FormatRange(text, false);
    return text->Body().GetTextColor(start, end);
}

QString CReportDoc::GetSelectedFontName() const
{
    CReportTextWin* text = SelectedText();
    if (!text)
        return {};
    const auto [start, end] = FormatRange(text, false);
    return text->Body().GetFaceName(start, end);
}

int CReportDoc::GetSelectedTextFontSize() const
{
    CReportTextWin* text = SelectedText();
    // Only the start of the selection is looked at, so a range of mixed sizes reports the one
    // there. A 0 means no text container is selected; it is not a size that
    // SetSelectedTextFontSize accepts.
    return text ? text->Body().GetSizeAtCaret(FormatRange(text, false).first) : 0;
}
