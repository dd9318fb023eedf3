/*
 * Drives a medical-image screen made of several panes, each a child window that caches a composed
 * picture. A change to a pane sets its zoom or window/level flag, and Refresh turns those flags
 * into work: zoom and filter, then window/level, then composition, then an immediate repaint.
 * Mouse drags, menu commands and resets all end in Refresh, while a paint composes only when the
 * cached picture has the wrong size. Derived screens supply views, pairs, overlays and status data
 * through virtual methods. The pane last hit by a context menu is remembered, because the menu's
 * command arrives later without saying which pane it is for.
 */
#include "screens/pipeline/ScreenDialog.h"

#include "app/VexaLumoraApp.h"
#include "platform/WorkerPool.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UiConstants.h"
#include "uikit/MenuEx.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace pl = vx::pipeline;

namespace {

constexpr UINT kNotEnoughMemory = 5710;
constexpr UINT kProductCaption = 5780;
// PaneFilterMode reads from this section and OnCommand writes to it, so both must use the same
// name or a chosen filter is never found again.
const QString kFilterSection = QStringLiteral("FilterSettings");
// The keyboard's context menu opens this far right of and below the screen's client corner.
constexpr int kKeyboardMenuOffset = 5;

// Only an exact 3 gives three bytes a pixel; any other setting, such as 0 or 2, falls back to 4.
int DisplayBytes()
{
    return theApp.m_nDisplayBytesPerPixel == 3 ? 3 : 4;
}

using WaitCursor = CScreenWaitCursor;

} // namespace

// Qt keeps override cursors on a stack, so nested wait cursors work as long as each push here is
// matched by the pop in the destructor.
CScreenWaitCursor::CScreenWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }

CScreenWaitCursor::~CScreenWaitCursor() { QGuiApplication::restoreOverrideCursor(); }

// --- The pane ------------------------------------------------------------------------------------------------------

CScreenPaneWnd::CScreenPaneWnd(CScreenDialog* screen, int index) : CWnd(screen), m_pScreen(screen)
{
    m_Pane.m_nIndex = index;
    // The 16 by 16 rectangle is only a placeholder: AddPane sets the real geometry right after
    // construction.
    Create(QString(), WS_CHILD | WS_VISIBLE, CRect(0, 0, 16, 16), screen, UINT(1000 + index));
    // Qt no longer clears the background for this widget, so paintEvent has to cover each pixel
    // itself: two rings of edge lines, then the black client area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The screen takes the pane's mouse input (its zones, drags and context menu).
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The edge is taken off both sides: a 100 by 80 pane has a client of 96 by 76. A pane narrower
// than 4 pixels gives 0 instead of a negative size.
QSize CScreenPaneWnd::ClientSize() const
{
    return QSize(std::max(width() - 2 * kEdge, 0), std::max(height() - 2 * kEdge, 0));
}

// geometry() is relative to the parent, which is the screen, so a pane placed at (10, 20) has its
// client start at (12, 22) in the screen's coordinates.
QRect CScreenPaneWnd::ClientRectInScreen() const
{
    return QRect(geometry().topLeft() + QPoint(kEdge, kEdge), ClientSize());
}

// The expected size is worked out with the same trim that PaintPane uses. A null picture never
// passes the test, so a pane that was never composed, or whose composition failed, is composed
// again here and stays black if that gives no picture.
void CScreenPaneWnd::paintEvent(QPaintEvent*)
{
    // A pane made larger or smaller since its last picture composes again.
    if (m_picture.isNull() || m_picture.size() != pl::TrimClient(QRect(QPoint(0, 0), ClientSize()),
                                                               m_pScreen->Kind() == pl::ScreenKind::MPR
                                                                   ? pl::ClientTrim::OnePixelAtMost
                                                                   : pl::ClientTrim::ToMultipleOf4).size())
        m_pScreen->PaintPane(*this);
    QPainter p(this);
    // The sunken client edge, then black where the trimmed picture leaves the client area.
    const QRect r = rect();
    p.setPen(QColor(128, 128, 128));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn after the grey lines, so the white ones own the shared bottom-left and top-right
    // corner pixels; changing the order changes the corners.
    p.setPen(QColor(255, 255, 255));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(QColor(64, 64, 64));
    p.drawLine(r.topLeft() + QPoint(1, 1), r.topRight() + QPoint(-1, 1));
    p.drawLine(r.topLeft() + QPoint(1, 1), r.bottomLeft() + QPoint(1, -1));
    p.setPen(QColor(212, 208, 200));
    p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
    p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
    const QRect client(QPoint(kEdge, kEdge), ClientSize());
    p.fillRect(client, Qt::black);
    if (!m_picture.isNull())
        p.drawImage(client.topLeft(), m_picture);
}

void CScreenPaneWnd::OnContextMenu(CWndRef wnd, CPoint screenPoint)
{
    m_pScreen->OnContextMenu(wnd, screenPoint);
}

// --- The screen ----------------------------------------------------------------------------------------------------

CScreenDialog::CScreenDialog(UINT templateId, pl::ScreenKind kind, QWidget* parent)
    : CDialog(templateId, parent), m_nKind(kind)
{
    SetEmbedded(true);
    m_dWindowLevelFactor = kind == pl::ScreenKind::TwoD ? 0.08 : 0.1;
}

CScreenDialog::~CScreenDialog() = default;

// Only stores the values. OnInitDialog reads them once to place the window, so a call after that
// does not move the screen.
void CScreenDialog::SetHostArea(const CRect& client, int barHeight)
{
    m_HostArea = client;
    m_nHostBarHeight = barHeight;
    m_bHostAreaSet = true;
}

BOOL CScreenDialog::BuildWindow(QWidget* parent)
{
    // Passing Qt::Widget as the flags makes this an embedded child of the parent and not a window
    // of its own.
    setParent(parent, Qt::Widget);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // Without tracking, Qt sends moves only while a button is down, and OnMouseMove needs the
    // others too for the hover cursor, the window/level text and the renewal of stale panes.
    setMouseTracking(true);
    SetCreated(true);
    return TRUE;
}

BOOL CScreenDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    pl::LayoutRect host;
    int barHeight = 0;
    if (m_bHostAreaSet) {
        host = {m_HostArea.left, m_HostArea.top, m_HostArea.right, m_HostArea.bottom};
        barHeight = m_nHostBarHeight;
    } else if (parentWidget()) {
        // Without a host area the parent's whole client is used, with a bar height of 0. With
        // neither, the rectangle stays as LayoutRect starts out.
        host = {0, 0, parentWidget()->width(), parentWidget()->height()};
    }
    const pl::LayoutRect r = pl::ImplantScreenRect(host, barHeight);
    MoveWindow(r.left, r.top, r.Width(), r.Height());
    return TRUE;
}

// The rectangle is the outer one, edge included. The index is the pane's own number and need not
// match its position in the list; it should be unique, since Pane returns the first match.
CScreenPaneWnd* CScreenDialog::AddPane(int index, const QRect& rect)
{
    auto* pane = new CScreenPaneWnd(this, index);
    pane->setGeometry(rect);
    m_apPanes.push_back(pane);
    return pane;
}

// Returns null for an unknown index. Callers lean on this by passing the -1 of a failed hit test
// straight in, so no pane may use -1 as its index.
CScreenPaneWnd* CScreenDialog::Pane(int index) const
{
    for (CScreenPaneWnd* p : m_apPanes)
        if (p->m_Pane.m_nIndex == index)
            return p;
    return nullptr;
}

// --- The pipeline --------------------------------------------------------------------------------------------------

void CScreenDialog::ReportOutOfMemory()
{
    if (m_bOutOfMemoryShown)
        return;
    // Set before the box opens, so that a further failure reported while it is showing does not
    // open a second one.
    m_bOutOfMemoryShown = true;
    MessageBoxFromStringIds(this, kNotEnoughMemory, kProductCaption, MB_OK);
}

// The profile is read on each call and nothing is cached, which is why OnCommand only has to store
// the new mode before it filters again. A pane without a key has the fixed mode 1.
int CScreenDialog::PaneFilterMode(int index) const
{
    const pl::FilterKey key = pl::FilterKeyOf(m_nKind, index);
    if (key.key.isEmpty())
        return 1;
    return int(theApp.GetProfileInt(kFilterSection, key.key, key.defaultMode));
}

// Converts without looking at the dirty flag; Refresh makes that check. An unknown index is
// ignored.
void CScreenDialog::ApplyWindowLevel(int index)
{
    CScreenPaneWnd* pane = Pane(index);
    if (!pane)
        return;
    // A view without a preset shows the study's value range.
    const WindowLevelPair pair = pl::UsableWindowLevel(PanePair(index), theApp.m_sVolumeMin, theApp.m_sVolumeMax);
    pl::ApplyWindowLevel(pane->m_Pane, pair, m_Host.lookupTable, PaneInverted(index));
}

void CScreenDialog::ZoomAndFilter(int index)
{
    ZoomAndFilter(std::vector<int>{index});
}

// Collects all inputs on the calling thread first, because the filter mode comes from the profile
// and the client size from a widget. The workers then touch only their own Job and its pane. An
// index must not appear twice, or two workers would write the same pane's buffers.
void CScreenDialog::ZoomAndFilter(const std::vector<int>& indices)
{
    struct Job {
        pl::ScreenPane* pane = nullptr;
        pl::ZoomFilterInputs in;
        pl::PaneStatus status = pl::PaneStatus::Ok;
    };
    std::vector<Job> jobs;
    for (int index : indices) {
        CScreenPaneWnd* pane = Pane(index);
        if (!pane)
            continue;
        Job job;
        job.pane = &pane->m_Pane;
        job.in.filterMode = PaneFilterMode(index);
        job.in.volumeMin = theApp.m_sVolumeMin;
        job.in.volumeMax = theApp.m_sVolumeMax;
        job.in.client = pane->ClientSize();
        job.in.bytesPerPixel = DisplayBytes();
        jobs.push_back(job);
    }
    // Leaves before the wait cursor and the running flag are set when no index named a pane.
    if (jobs.empty())
        return;
    WaitCursor wait;
    // While this is set, Refresh skips its zoom step, so a refresh that arrives during the run
    // cannot start a second filter on the same buffers.
    m_bFilterRunning = true;
    if (jobs.size() == 1) {
        jobs[0].status = pl::ZoomAndFilter(*jobs[0].pane, jobs[0].in);
    } else {
        vx::WorkerPool& pool = vx::WorkerPool::Shared();
        // Each job writes its status into its own element and the vector is not resized meanwhile,
        // so no lock is needed. The statuses are read just below, which relies on ForEach
        // returning only after the last job is done.
        pool.ForEach(int(jobs.size()), pool.Threads(), [&jobs](int item, int) {
            Job& job = jobs[std::size_t(item)];
            // Set only for jobs on the pool; a single pane, handled above on the calling thread,
            // keeps the default.
            job.in.onThisThread = true;
            job.status = pl::ZoomAndFilter(*job.pane, job.in);
        });
    }
    m_bFilterRunning = false;
    // Failures are gathered and reported once from the calling thread, because the report opens a
    // message box, which a worker must not do.
    if (std::any_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.status == pl::PaneStatus::OutOfMemory; }))
        ReportOutOfMemory();
}

void CScreenDialog::Refresh(int index)
{
    CScreenPaneWnd* pane = Pane(index);
    if (!pane)
        return;
    pl::ScreenPane& p = pane->m_Pane;
    // A zoom of 0 means that the pane has not been fitted yet, so there is nothing to zoom to and
    // the call goes on to the composition.
    if (!p.m_bZoomValid && p.m_dZoom > 0.0 && !m_bFilterRunning && PaneZoomsAndFilters(index))
        ZoomAndFilter(index);
    // Tested after the zoom step, so a flag raised by that step is still served in this call.
    if (p.m_bWindowLevelDirty)
        ApplyWindowLevel(index);
    // Composed explicitly because paintEvent reuses a picture of the right size and would show the
    // old content. repaint then draws at once, where update would wait for the event loop and a
    // drag would lag behind the mouse.
    PaintPane(*pane);
    pane->repaint();
}

void CScreenDialog::UpdatePanePicture(int index)
{
    if (CScreenPaneWnd* pane = Pane(index))
        PaintPane(*pane);
}

void CScreenDialog::PaintPane(CScreenPaneWnd& pane)
{
    // A screen that composes its own picture should keep to the trimmed client size, since
    // paintEvent treats any other size as stale and composes again at each paint.
    if (ComposeOwnPicture(pane))
        return;
    pl::ComposeInputs in;
    in.client = pane.ClientSize();
    // This choice has to agree with the one in paintEvent; if they differ, the sizes never match
    // and each paint composes anew.
    in.trim = m_nKind == pl::ScreenKind::MPR ? pl::ClientTrim::OnePixelAtMost : pl::ClientTrim::ToMultipleOf4;
    pl::ComposeResult out;
    // The old picture is handed over so that its buffer can be reused, which leaves the pane
    // without one until the last line gives it back. After an out-of-memory return the pane
    // therefore has no picture, and its next paint tries again.
    out.picture = std::move(pane.PictureForCompose());
    const pl::PaneStatus status = pl::ComposePane(pane.m_Pane, in, out);
    if (status == pl::PaneStatus::OutOfMemory) {
        ReportOutOfMemory();
        return;
    }
    // Overlays go on after a zoomed composition; an unzoomed one gets them only if it holds an
    // image and the screen asks for it.
    if (out.zoomedPath || (!out.imageRect.isEmpty() && DrawsOverlaysUnzoomed(pane.m_Pane.m_nIndex)))
        DrawPaneOverlays(pane.m_Pane.m_nIndex, out.picture);
    pane.PictureForCompose() = std::move(out.picture);
}

// --- Rendering by image key ----------------------------------------------------------------------------------------

int CScreenDialog::PaneOfView(int slot, int index) const
{
    // Several panes can share a slot and differ only in their context index, so both must match.
    for (const CScreenPaneWnd* p : m_apPanes) {
        const int i = p->m_Pane.m_nIndex;
        if (PaneViewOf(i).slot == slot && PaneContextIndex(i) == index)
            return i;
    }
    return -1;
}

bool CScreenDialog::RenderPaneForKey(int index, double zoom, short window, short level, bool overlays,
                                     int bytesPerPixel, KeyPicture& out)
{
    // Cleared first, so an early failure cannot leave a previous picture's bytes in the caller's
    // object.
    out = KeyPicture{};
    CScreenPaneWnd* pane = Pane(index);
    if (!pane || !PaneZoomsAndFilters(index))
        return false;
    pl::ZoomFilterInputs in;
    in.filterMode = PaneFilterMode(index);
    in.volumeMin = theApp.m_sVolumeMin;
    in.volumeMax = theApp.m_sVolumeMax;
    in.client = pane->ClientSize();
    in.fitFirst = true;
    in.bytesPerPixel = bytesPerPixel;
    // Each half of the pair is replaced on its own. With a pane at 2000/300, a request of 400/-1
    // gives 400/300, and a request of 0/50 gives 2000/50. A level of 0 is a real value and is
    // taken.
    WindowLevelPair pair = PanePair(index);
    if (window >= 2)
        pair.sWindow = window;
    if (level != -1)
        pair.sLevel = level;
    pair = pl::UsableWindowLevel(pair, theApp.m_sVolumeMin, theApp.m_sVolumeMax);
    // Zoomed beside the pane from its own image: the pane itself is left as it was.
    pl::KeyZoomed zoomed;
    if (pl::RenderZoomedForKey(pane->m_Pane, zoom, in, pair, m_Host.lookupTable, PaneInverted(index), zoomed)
        != pl::PaneStatus::Ok)
        return false;
    // When the screen composes the picture itself, success is judged by whether it delivered any
    // bytes.
    if (ComposeKeyPicture(index, zoomed, overlays, bytesPerPixel, out))
        return !out.bits.empty();
    out.width = zoomed.width;
    out.height = zoomed.height;
    out.zoom = zoomed.zoom;
    if (!overlays) {
        out.bits = std::move(zoomed.display.bits);
        return true;
    }
    // The annotations are drawn by the screen from the pane it paints: the key's picture stands in for the pane's
    // zoomed one (without a pan) while they are drawn over it at the origin, and the pane is put back whatever
    // happens.
    pl::ComposeResult composed;
    {
        pl::ScreenPane& live = pane->m_Pane;
        pl::SwapZoomed(live, zoomed);
        // Restores the pane in its destructor, so the early return below and an exception are
        // covered as well. The rectangles are saved because composing at the key's size may change
        // them, and they are put back after the images are swapped. The inner block ends the swap
        // before the bytes are copied out.
        struct PutBack {
            pl::ScreenPane& pane;
            pl::KeyZoomed& zoomed;
            QRect client, image;
            ~PutBack()
            {
                pl::SwapZoomed(pane, zoomed);
                pane.m_rcClient = client;
                pane.m_rcImage = image;
            }
        } putBack{live, zoomed, live.m_rcClient, live.m_rcImage};
        pl::ComposeInputs ci;
        ci.client = QSize(out.width, out.height);
        // On this failure out already holds a size and zoom but no bits, so callers must go by the
        // return value.
        if (pl::ComposePane(live, ci, composed) != pl::PaneStatus::Ok || !composed.zoomedPath)
            return false;
        DrawKeyOverlays(index, composed.picture);
    }
    return TakeKeyPicture(composed.picture, bytesPerPixel, out);
}

// Each source pixel has 4 bytes, of which the first bytesPerPixel are kept, so that value must not
// exceed 4. The result is packed without row padding: at width 5 and 3 bytes, pixel (2, 1) lands
// at 1 * 5 * 3 + 2 * 3 = 21 and comes from byte 8 of source row 1.
bool CScreenDialog::TakeKeyPicture(const QImage& picture, int bytesPerPixel, KeyPicture& out)
{
    // The size is taken from the picture itself and replaces what the caller had set, so the size
    // and the number of bytes always agree.
    out.width = picture.width();
    out.height = picture.height();
    try {
        out.bits.resize(std::size_t(out.width) * std::size_t(out.height) * std::size_t(bytesPerPixel));
    } catch (const std::bad_alloc&) {
        out = KeyPicture{};
        return false;
    }
    for (int y = 0; y < out.height; ++y) {
        // Fetched row by row because a QImage may pad its rows, unlike the packed target.
        const uchar* row = picture.constScanLine(y);
        BYTE* dst = out.bits.data() + std::size_t(y) * std::size_t(out.width) * std::size_t(bytesPerPixel);
        for (int x = 0; x < out.width; ++x)
            std::memcpy(dst + std::size_t(x) * std::size_t(bytesPerPixel), row + 4 * x, std::size_t(bytesPerPixel));
    }
    return true;
}

// --- Commands and menus --------------------------------------------------------------------------------------------

BOOL CScreenDialog::OnCommand(UINT id, UINT code)
{
    // A menu choice arrives with code 0; other notifications go straight to the base class.
    if (code == 0) {
        // A filter command counts as handled even if the context pane has no key or does not
        // exist, so it is never passed on.
        if (const int mode = pl::FilterModeOfCommand(m_nKind, id); mode != 0) {
            const pl::FilterKey key = pl::FilterKeyOf(m_nKind, m_nContextPane);
            CScreenPaneWnd* pane = Pane(m_nContextPane);
            if (!key.key.isEmpty() && pane) {
                // Must come before ZoomAndFilter, which reads the mode back from the profile.
                theApp.WriteProfileInt(kFilterSection, key.key, mode);
                pane->m_Pane.m_bZoomValid = 0;
                ZoomAndFilter(m_nContextPane);
                Refresh(m_nContextPane);
            }
            return TRUE;
        }
        if (OnScreenCommand(id))
            return TRUE;
    }
    return CDialog::OnCommand(id, code);
}

int CScreenDialog::PaneAtScreenPoint(const QPoint& global) const
{
    // If panes overlap, the one added first wins.
    for (std::size_t i = 0; i < m_apPanes.size(); ++i) {
        const CScreenPaneWnd* p = m_apPanes[i];
        if (QRect(p->mapToGlobal(QPoint(0, 0)), p->size()).contains(global))
            return p->m_Pane.m_nIndex;
    }
    return -1;
}

int CScreenDialog::PaneAtClientPoint(const QPoint& client) const
{
    // Tests the outer geometry, so a point on the 2-pixel edge still belongs to the pane.
    for (const CScreenPaneWnd* p : m_apPanes)
        if (p->geometry().contains(client))
            return p->m_Pane.m_nIndex;
    return -1;
}

void CScreenDialog::OnContextMenu(CWndRef, CPoint screenPoint)
{
    QPoint at(screenPoint.x, screenPoint.y);
    // Windows reports -1, -1 when the menu is opened from the keyboard. The replacement point
    // still goes through the hit test, so no menu opens unless a pane lies there.
    if (screenPoint.x == -1 && screenPoint.y == -1)
        at = mapToGlobal(QPoint(kKeyboardMenuOffset, kKeyboardMenuOffset));
    const int index = PaneAtScreenPoint(at);
    if (index < 0)
        return;
    // Stored before the menu opens, because OnCommand uses it to find the pane that a filter
    // choice is for.
    m_nContextPane = index;
    const pl::PaneView view = PaneViewOf(index);
    if (m_Host.setViewContext) {
        const QString name = pl::ContextViewName(view);
        m_Host.setViewContext(name, view.slot, PaneContextIndex(index), view.slot >= 0);
    }
    CMenuEx menu(this);
    if (!menu.LoadMenu(view.menu))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    if (const UINT item = pl::FilterCommandOf(m_nKind, PaneFilterMode(index)); item != 0)
        popup->CheckMenuItem(item, MF_CHECKED | MF_BYCOMMAND);
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, at.x(), at.y(), this);
}

void CScreenDialog::OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu)
{
    CDialog::OnInitMenuPopup(popup, index, sysMenu);
    if (!popup || sysMenu)
        return;
    // The shared items are the main window's: greyed where it has no handler for them.
    for (UINT id : {pl::kResetWindowLevelCommand, pl::kResetAllWindowLevelsCommand, pl::kSaveAsJpegCommand,
                    pl::kOpenOutputFolderCommand}) {
        // Without the callback all of these items are greyed.
        const bool handled = m_Host.isCommandHandled && m_Host.isCommandHandled(id);
        popup->EnableMenuItem(id, MF_BYCOMMAND | (handled ? MF_ENABLED : MF_GRAYED));
    }
}

// --- What the main window calls ------------------------------------------------------------------------------------

BOOL CScreenDialog::OnViewWindowLevelReset(int slot)
{
    // Stops at the first pane showing the slot; a screen with several panes on one slot has to
    // override this to redraw the others.
    for (CScreenPaneWnd* p : m_apPanes) {
        const int index = p->m_Pane.m_nIndex;
        if (PaneViewOf(index).slot != slot)
            continue;
        p->m_Pane.m_bWindowLevelDirty = 1;
        ApplyWindowLevel(index);
        Refresh(index);
        return TRUE;
    }
    return FALSE;
}

// Follows pane order and keeps duplicates: panes with slots 3, -1, 4 and 4 give 3, 4, 4.
std::vector<int> CScreenDialog::ResetViewSlots() const
{
    std::vector<int> viewSlots;
    for (const CScreenPaneWnd* p : m_apPanes)
        if (const int slot = PaneViewOf(p->m_Pane.m_nIndex).slot; slot >= 0)
            viewSlots.push_back(slot);
    return viewSlots;
}

void CScreenDialog::CloseScreen()
{
    {
        // The inner block takes the wait cursor back before the window is destroyed. The status
        // file comes first, while the screen's window still exists.
        WaitCursor wait;
        WriteStatusFile();
    }
    DestroyWindow();
}

// --- Mouse ---------------------------------------------------------------------------------------------------------

pl::WindowLevelLimits CScreenDialog::WindowLevelLimits() const
{
    pl::WindowLevelLimits limits;
    // Any kind other than TwoD, including MPR, gets the Ceph rule.
    limits.rule = m_nKind == pl::ScreenKind::TwoD ? pl::WindowLevelRule::TwoD : pl::WindowLevelRule::Ceph;
    limits.volumeMin = theApp.m_sVolumeMin;
    limits.volumeMax = theApp.m_sVolumeMax;
    return limits;
}

double CScreenDialog::ZoomDragVoxelSize() const
{
    return theApp.m_StudyInfo.m_dVoxelSize;
}

// Both the pane rectangle and the point are in the screen's client coordinates. AdjustZone runs
// last, so a derived screen can overrule the general hit test.
pl::Zone CScreenDialog::ZoneAt(int index, const QPoint& client) const
{
    const CScreenPaneWnd* pane = Pane(index);
    if (!pane)
        return {};
    pl::ZoneInputs in;
    in.pane = pane->ClientRectInScreen();
    in.point = client;
    in.leaveCorner = HasLeaveCorner(index);
    pl::Zone zone = pl::HitTestZone(in);
    AdjustZone(index, client, zone);
    return zone;
}

void CScreenDialog::SetPaneCursor(int cursor)
{
    QCursor shape(Qt::ArrowCursor);
    // A negative number gives the arrow; a number past the table's end or with an empty entry
    // gives the pointing hand.
    if (cursor >= 0 && std::size_t(cursor) < theApp.m_ahCursors.size() && theApp.m_ahCursors[std::size_t(cursor)])
        shape = *theApp.m_ahCursors[std::size_t(cursor)];
    else if (cursor >= 0)
        shape = QCursor(Qt::PointingHandCursor);
    setCursor(shape);
}

void CScreenDialog::OnMouseMove(UINT flags, CPoint point)
{
    const QPoint p(point.x, point.y);
    // During a drag the pressed pane stays the current one, even when the pointer has moved over
    // another pane or outside.
    const int hovered = m_nDragMode != pl::kDragNone ? m_nDragPane : PaneAtClientPoint(p);
    if (m_Host.showWindowLevel) {
        if (hovered >= 0) {
            const WindowLevelPair pair = PanePair(hovered);
            m_Host.showWindowLevel(pair.sWindow, pair.sLevel);
        } else {
            m_Host.showWindowLevel(-9999, -9999);
        }
    }
    if (m_nDragMode == pl::kDragNone) {
        SetPaneCursor(hovered >= 0 ? ZoneAt(hovered, p).hoverCursor : pl::kCursorArrow);
        // Panes whose zoomed copy went stale are made again while the mouse rests between drags.
        for (CScreenPaneWnd* pane : m_apPanes)
            if (!pane->m_Pane.m_bZoomValid && pane->m_Pane.m_dZoom > 0.0 && !pane->m_Pane.m_psRawDisplayMatrix.empty()
                && PaneZoomsAndFilters(pane->m_Pane.m_nIndex))
                Refresh(pane->m_Pane.m_nIndex);
        CDialog::OnMouseMove(flags, point);
        return;
    }
    CScreenPaneWnd* pane = Pane(m_nDragPane);
    if (!pane)
        return;
    // The pointer is neither warped nor confined: the drag measures from the press point, kept inside the pane.
    const QPoint at = pl::ClampToPane(p, pane->ClientRectInScreen());
    pl::ScreenPane& sp = pane->m_Pane;
    // Each drag computes from the values saved at the press and not from the last move, so
    // rounding does not build up over many moves.
    switch (m_nDragMode) {
    case pl::kDragWindowLevel:
        sp.m_bWindowLevelDirty = 1;
        SetPanePair(m_nDragPane,
                    pl::WindowLevelDrag(m_DragPair, m_ptDragOrigin, at, m_dWindowLevelFactor, WindowLevelLimits()));
        break;
    // Panning needs no flag: the zoomed copy and the display bytes stay valid and only the
    // composition changes.
    case pl::kDragPan: sp.m_ptPan = pl::PanDrag(m_ptDragPan, m_ptDragOrigin, at); break;
    case pl::kDragZoom:
        sp.m_dZoom = pl::ZoomDrag(m_ptDragOrigin.y(), at.y(), m_dDragZoom, ZoomDragVoxelSize());
        // Makes the Refresh below build a new zoomed copy at the new factor.
        sp.m_bZoomValid = 0;
        break;
    default: break;
    }
    Refresh(m_nDragPane);
}

void CScreenDialog::OnLButtonDown(UINT flags, CPoint point)
{
    const QPoint p(point.x, point.y);
    const int index = PaneAtClientPoint(p);
    CScreenPaneWnd* pane = Pane(index);
    if (!pane) {
        CDialog::OnLButtonDown(flags, point);
        return;
    }
    // Set for any press on a pane, before it is known whether the press starts a drag, leaves the
    // screen or does nothing.
    theApp.m_abWorkupModified[1] = 1;
    const pl::Zone zone = ZoneAt(index, p);
    SetPaneCursor(zone.hoverCursor);
    if (zone.leave) {
        // Posted and not called directly, so this handler has returned before the main window acts
        // on the command and possibly closes the screen.
        if (CWndBase* main = GetParentWnd())
            main->PostMessage(WM_COMMAND, LeaveCommand(), 0);
        return;
    }
    if (zone.dragMode == pl::kDragNone)
        return;
    m_nDragMode = zone.dragMode;
    m_nDragPane = index;
    // The values from here on are the fixed base of the whole drag; OnMouseMove reads them and
    // does not change them.
    m_ptDragOrigin = p;
    m_DragPair = PanePair(index);
    m_ptDragPan = pane->m_Pane.m_ptPan;
    m_dDragZoom = pane->m_Pane.m_dZoom;
    // Marked stale at the press, so the release filters the pane again even if the mouse never
    // moved.
    if (m_nDragMode == pl::kDragZoom)
        pane->m_Pane.m_bZoomValid = 0;
    SetPaneCursor(zone.dragCursor);
    // Keeps moves and the release coming here when the pointer leaves the screen; OnLButtonUp
    // gives the capture back.
    SetCapture();
}

void CScreenDialog::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_nDragMode == pl::kDragNone) {
        CDialog::OnLButtonUp(flags, point);
        return;
    }
    // Copied first because the drag state is cleared before Refresh, so anything that runs from
    // there already sees the drag as over.
    const int pane = m_nDragPane;
    const bool zoom = m_nDragMode == pl::kDragZoom;
    m_nDragMode = pl::kDragNone;
    m_nDragPane = -1;
    if (zoom)
        Refresh(pane);
    ReleaseCapture();
}

void CScreenDialog::mousePressEvent(QMouseEvent* e) { e->accept(); }
void CScreenDialog::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void CScreenDialog::mouseMoveEvent(QMouseEvent* e) { e->accept(); }
void CScreenDialog::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

void CScreenDialog::WatchHandChanges()
{
    // StatusBytes is virtual, so this has to be called on a fully built screen; from the base
    // constructor it would reach only the empty default. The callback holds this, and the watcher
    // is a member of the same object.
    m_HandChanges.Watch([this] { return StatusBytes(); });
}

void CScreenDialog::MarkWorkupWritten()
{
    // Only ever raises the flag; a visit without a change leaves an earlier mark as it was.
    if (m_HandChanges.IsChange())
        theApp.m_abWorkupModified[0] = 1;
}
