// The windows of the screen display pipeline: the image pane (a child window with a client edge that shows its
// composed picture) and the child dialog that the MPR, TMJ and Ceph screens and the 2D window are built on. The
// dialog lies over the main window's client area above its bottom bar and carries what these screens share: the
// context-menu protocol with the "Set Filter" items, the cursor zones and the window/level, pan, zoom and frame drags,
// the wait cursor, and the status file written at close. The pictures come from screens/pipeline/model.
//
// Commands of a screen's menus reach the screen first; those it does not handle go on to the main window (its
// parent), which acts on the context view the screen wrote before the menu opened. Mouse input over a pane goes to
// its screen, in the screen's client coordinates.
#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/Wnd.h"
#include "screens/pipeline/model/ScreenPipeline.h"
#include "uikit/HandChanges.h"

#include <QImage>

#include <functional>
#include <vector>

class CMenu;
class CScreenDialog;

// The wait cursor while a screen's step runs, taken back exactly once.
class CScreenWaitCursor {
public:
    CScreenWaitCursor();
    ~CScreenWaitCursor();
    CScreenWaitCursor(const CScreenWaitCursor&) = delete;
    CScreenWaitCursor& operator=(const CScreenWaitCursor&) = delete;
};

class CScreenPaneWnd : public CWnd {
public:
    // Width of the client edge on every side.
    static constexpr int kEdge = 2;

    CScreenPaneWnd(CScreenDialog* screen, int index);

    vx::pipeline::ScreenPane m_Pane;

    // The client area inside the edge, in the pane's and in the screen's coordinates.
    QSize ClientSize() const;
    QRect ClientRectInScreen() const;
    // The last composed picture (the client size trimmed as the screen trims it).
    const QImage& Picture() const { return m_picture; }
    QImage& PictureForCompose() { return m_picture; }

protected:
    void paintEvent(QPaintEvent* e) override;
    // A view laid over the pane (the Ceph screen's 3D view) asks for its menu with a point on the screen: the
    // screen opens the menu of the pane there.
    void OnContextMenu(CWndRef wnd, CPoint screenPoint) override;

private:
    CScreenDialog* m_pScreen;
    QImage m_picture;
};

// What a screen needs of the main window, set when it is made.
struct ScreenHost {
    // The context view of a menu about to open: its name (with suffix), slot and index; `setView` FALSE keeps the
    // main window's slot as it is (a pane without a view).
    std::function<void(const QString& name, int view, int index, bool setView)> setViewContext;
    // The window and level texts of the status strip ("%d"; -9999 for both without a pane under the mouse).
    std::function<void(int window, int level)> showWindowLevel;
    // Whether the main window handles a command (a shared menu item without a handler is greyed).
    std::function<BOOL(UINT id)> isCommandHandled;
    const BYTE* lookupTable = nullptr;   // the 256-entry grey table; null: the identity
};

class CScreenDialog : public CDialog {
public:
    CScreenDialog(UINT templateId, vx::pipeline::ScreenKind kind, QWidget* parent);
    ~CScreenDialog() override;

    ScreenHost m_Host;

    // In a study that cannot be saved, only a change by hand marks the work-up changed (see CHandChanges): the main
    // window watches the screen from its opening.
    void WatchHandChanges();

    // Where the screen goes: the main window's client rectangle (below its menu bar) and the bottom bar's height.
    void SetHostArea(const CRect& client, int barHeight);

    // The screen's panes, in pane order (the order of the context-menu hit test).
    CScreenPaneWnd* AddPane(int index, const QRect& rect);
    const std::vector<CScreenPaneWnd*>& Panes() const { return m_apPanes; }
    CScreenPaneWnd* Pane(int index) const;

    // --- The pipeline of one pane ----------------------------------------------------------------------------
    // ZoomAndFilter when the zoomed copy is not valid, the zoom is above 0 and no filter runs; ApplyWindowLevel when
    // the display bytes are stale; then the pane is painted at once.
    void Refresh(int index);
    void ApplyWindowLevel(int index);
    void ZoomAndFilter(int index);
    // ZoomAndFilter of several panes at once, side by side on the shared worker pool (each pane's own buffers only).
    void ZoomAndFilter(const std::vector<int>& indices);
    // Composes a pane's picture (its paint; the first one fits the zoom) without showing it.
    void UpdatePanePicture(int index);
    // The filter mode of a pane, read from the profile with its key's default.
    int PaneFilterMode(int index) const;

    // --- What the main window calls ----------------------------------------------------------------------------
    // Reset Window/Level of one of the screen's views has stored the slot's preset: redraw the view's pane. FALSE when
    // the slot is none of this screen's.
    virtual BOOL OnViewWindowLevelReset(int slot);
    // The slots that Reset All Window/Levels resets, in its order.
    virtual std::vector<int> ResetViewSlots() const;
    // A command routed from the main window (the slice indicators' display-mode menu); TRUE when handled.
    BOOL RouteCommand(UINT id) { return OnCommand(id, 0); }
    // Leaving the screen: writes its status file, then destroys the window. The main window deletes the object.
    virtual void CloseScreen();

    // --- Rendering by image key ---------------------------------------------------------------------------------
    // The pane that shows view `slot` with context index `index`; -1 none.
    int PaneOfView(int slot, int index) const;
    // The picture pane `index` would show at `zoom` (-1: its own) with the key's pair (a window below 2 keeps the
    // pane's window, a level of -1 its level): the zoomed display bytes (`bytesPerPixel` each), with the pane's
    // annotations drawn over them when `overlays`. It is made from a copy of the pane, so the pane itself is left
    // as it was. FALSE without an image or the memory.
    struct KeyPicture {
        std::vector<BYTE> bits;
        int width = 0;
        int height = 0;
        double zoom = 0.0;
    };
    bool RenderPaneForKey(int index, double zoom, short window, short level, bool overlays, int bytesPerPixel,
                          KeyPicture& out);
    // A composed picture (32 bits a pixel) as the key's bytes: `bytesPerPixel` of each pixel. FALSE without the memory.
    static bool TakeKeyPicture(const QImage& picture, int bytesPerPixel, KeyPicture& out);

    // The command a pane's leave corner posts to the main window.
    virtual UINT LeaveCommand() const { return vx::pipeline::kLeaveScreenCommand; }

    vx::pipeline::ScreenKind Kind() const { return m_nKind; }
    int m_nDragMode = vx::pipeline::kDragNone;
    double m_dWindowLevelFactor = 0.1;
    int ContextPane() const { return m_nContextPane; }

protected:
    // A screen keeps its mouse: a press it did not take would go on to the main window, whose own drag would then
    // take the mouse and the release.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

    // --- What each screen says about its panes ------------------------------------------------------------------
    // The view a pane names in its context menu (slot -1 and an empty name: no view) and its menu id.
    virtual vx::pipeline::PaneView PaneViewOf(int index) const = 0;
    // The index value written with the view (MPR and Ceph 0; TMJ sections from 1).
    virtual int PaneContextIndex(int) const { return 0; }
    // The pane's window/level pair, and storing a dragged one.
    virtual WindowLevelPair PanePair(int index) const = 0;
    virtual void SetPanePair(int index, WindowLevelPair pair) = 0;
    // Whether a pane has the leave corner (Ceph pane 0, the 2D window).
    virtual bool HasLeaveCorner(int) const { return false; }
    // Draws a pane's overlays over its composed picture (zoomed path only).
    virtual void DrawPaneOverlays(int, QImage&) {}
    // The annotations of pane `index` over a key picture that holds the pane's image at its origin; screens whose
    // annotations follow the window's own geometry draw them for the picture instead.
    virtual void DrawKeyOverlays(int index, QImage& picture) { DrawPaneOverlays(index, picture); }
    // Whether the overlays are drawn also over the natural image stretched (the MPR screen's windows).
    virtual bool DrawsOverlaysUnzoomed(int) const { return false; }
    // The screen's own commands; TRUE when handled.
    virtual BOOL OnScreenCommand(UINT) { return FALSE; }
    // The screen's status file, written at close.
    virtual void WriteStatusFile() {}
    // The screen's state as its status file would hold it now (nothing for a screen without one).
    virtual QByteArray StatusBytes() const { return {}; }
    // After the status file was written: the work-up is marked changed, unless the screen was only visited.
    void MarkWorkupWritten();
    // The limits of the window/level drag.
    virtual vx::pipeline::WindowLevelLimits WindowLevelLimits() const;
    // The 2D window: its image is never zoomed into a filtered copy, its grey values may be inverted, it composes its
    // own picture (text band, frame marker and label) and its zoom drag reaches 5.0 whatever the voxel size.
    virtual bool PaneZoomsAndFilters(int) const { return true; }
    virtual bool PaneInverted(int) const { return false; }
    // Composes the pane's picture into pane.PictureForCompose(); FALSE leaves it to the pipeline's composition.
    virtual bool ComposeOwnPicture(CScreenPaneWnd&) { return false; }
    virtual double ZoomDragVoxelSize() const;
    // A screen whose key pictures are not the zoomed image alone composes pane `index`'s picture from `zoomed` (the
    // pane's image zoomed, filtered and converted for the key) into `out`; FALSE leaves it to the pipeline.
    virtual bool ComposeKeyPicture(int /*index*/, const vx::pipeline::KeyZoomed& /*zoomed*/, bool /*overlays*/,
                                   int /*bytesPerPixel*/, KeyPicture& /*out*/)
    {
        return false;
    }
    // A screen whose panes are not split into thirds changes the zone a point of pane `index` lies in.
    virtual void AdjustZone(int /*index*/, const QPoint& /*client*/, vx::pipeline::Zone& /*zone*/) const {}

    BOOL BuildWindow(QWidget* parent) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;
    void OnContextMenu(CWndRef wnd, CPoint screenPoint) override;
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;

    // Shows "Not enough memory" once per screen; later failures are silent.
    void ReportOutOfMemory();
    // The cursor of the application's table at `cursor` (-1 the arrow) over the screen.
    void SetPaneCursor(int cursor);

private:
    friend class CScreenPaneWnd;
    void PaintPane(CScreenPaneWnd& pane);
    int PaneAtScreenPoint(const QPoint& global) const;
    int PaneAtClientPoint(const QPoint& client) const;
    vx::pipeline::Zone ZoneAt(int index, const QPoint& client) const;

    vx::pipeline::ScreenKind m_nKind;
    std::vector<CScreenPaneWnd*> m_apPanes;
    CRect m_HostArea;
    int m_nHostBarHeight = 0;
    bool m_bHostAreaSet = false;
    int m_nContextPane = 0;
    bool m_bOutOfMemoryShown = false;
    bool m_bFilterRunning = false;
    // The drag: its pane, the press point and the values at the press.
    int m_nDragPane = -1;
    QPoint m_ptDragOrigin;
    WindowLevelPair m_DragPair{};
    QPoint m_ptDragPan;
    double m_dDragZoom = 1.0;
    CHandChanges m_HandChanges;
};
