// The TMJ screen: both jaw joints of the loaded volume at once, in 23 windows over the main window's client area (the
// lateral overview with the level control, the two condyle views with their section controls, the axial slab with the
// condyle lines, nine cross-sections per condyle and the spare window under the 3D view). Each window is a pane of the
// screen display pipeline; the pictures, the geometry of the lines and the status file "TMJScreen.bin" come from
// screens/tmj/model, this file holds only what needs the windows.
#pragma once

#include "screens/pipeline/ScreenDialog.h"
#include "screens/tmj/model/TMJGeometry.h"
#include "screens/tmj/model/TMJOverlay.h"
#include "screens/tmj/model/TMJScreenState.h"
#include "screens/tmj/model/TMJViews.h"
#include "uikit/SliceControl.h"

#include <array>
#include <cstdint>
#include <memory>

class CDC;
class CvTMJDialog;
class CvTMJVRWnd;
class QPainter;

// What the screen is given when it is made: the volume (its rotation the main window's), the Preview's lateral
// projection for the overview, and the study's values the views and placements use.
struct TMJScreenData {
    vx::tmj::TMJVolume volume;
    double sliceThickness = 1.0;
    double columnSpacing = 1.0;
    const short* lateral = nullptr;          // the Preview's lateral projection (rows wide, slices high)
    std::int64_t lateralSamples = 0;
    int lateralWidth = 0;
    int lateralHeight = 0;
    int archFrontX = 0;
    bool tallVolume = false;
    int tallTopSlices = 0;
    QString workupFolder;
};

// One of the 23 windows: its pane of the pipeline and what the TMJ screen keeps of it.
class CvTMJWindows {
public:
    CvTMJWindows(CvTMJDialog* screen, int index, CScreenPaneWnd* pane);
    CvTMJWindows(const CvTMJWindows&) = delete;
    CvTMJWindows& operator=(const CvTMJWindows&) = delete;

    int m_nIndex;
    CScreenPaneWnd* m_pPane;
    // Windows 0, 1, 2: their zoom; window 3 and the cross-sections: the base fit their enlargement multiplies.
    double m_dBaseZoom = -1.0;
    // Window 0: the axial level (slice); windows 1 and 2: their section position.
    int m_nSlice = 0;
    // Window 0: the level control; windows 1 and 2: the section control (made before the first computation).
    std::unique_ptr<CSliceControl> m_pControl;
    ViewModeRecord m_ViewMode{1, 2, 0};
    BYTE m_bScaleChanged = 0;
    // The display zoom last given to the pane (a zoom drag changes the pane's and is taken from there).
    double m_dShownZoom = 0.0;
    // Cross-sections: the record shown and the distance from the midline.
    vx::tmj::CrossSectionLabel m_Label;
    // Where the image was drawn at the last composition (the client's coordinates).
    QRect m_rcImage;

    vx::pipeline::ScreenPane& Pane() { return m_pPane->m_Pane; }
    const vx::pipeline::ScreenPane& Pane() const { return m_pPane->m_Pane; }

private:
    CvTMJDialog* m_pScreen;
};

class CvTMJDialog : public CScreenDialog {
public:
    static constexpr UINT IDD = 5474;
    static constexpr UINT ID_COMPUTE_ALL_VIEWS = 6246;
    static constexpr UINT ID_CONDYLE_AS_MIP = 35240;
    static constexpr UINT ID_CONDYLE_AS_RADIOGRAPH = 35241;
    static constexpr UINT IDR_TMJ_MENU = 5601;

    explicit CvTMJDialog(QWidget* parent);
    ~CvTMJDialog() override;

    // Before Create.
    void SetData(const TMJScreenData& data);
    const TMJScreenData& Data() const { return m_Data; }

    // --- The screen's state --------------------------------------------------------------------------------------
    std::array<std::unique_ptr<CvTMJWindows>, vx::tmj::kTMJWindowCount> m_apWindows;
    vx::tmj::CondyleLines m_Lines;
    vx::tmj::CondyleSamples m_Samples;
    std::uint8_t m_bRightTurned = 0;
    std::uint8_t m_bLeftTurned = 0;
    bool m_bLinesSet = false;
    double m_dCondyleSlabMm = 5.0;
    int m_nCondyleViewLength = 0;
    int m_nCondyleSlab = 0;
    double m_dAxialZoom = vx::tmj::kDefaultViewZoom;
    double m_dCrossSectionZoom = vx::tmj::kDefaultViewZoom;
    double m_dCrossSectionDisplayZoom = 0.0;
    int m_nContextWindow = -1;
    std::array<vx::tmj::RenderBox, 2> m_aRenderBoxes{};
    // Each line's angle in degrees as the axial window drew it last (right, left).
    std::array<double, 2> m_adAngles{};
    // How many pictures were computed (tests: what a command recomputes) and filtered.
    int m_nComputations = 0;
    std::array<int, vx::tmj::kTMJWindowCount> m_anFilterRuns{};

    CvTMJWindows* Window(int n) const;
    // The axial level (the overview's slice).
    int AxialLevel() const;
    CSliceControl* LevelControl() const;
    CSliceControl* SectionControl(int side) const;

    // --- Operations ------------------------------------------------------------------------------------------------
    void ComputeAllViews();
    // Computes window n's picture and shows it (nothing for window 22).
    void Recompute(int n);
    // Window/level, paint, and the zoom and filter when the zoomed copy is stale and no drag runs.
    void Show(int n);
    // Windows 4..21 shown again; `reset` clears their zoomed copies first.
    void RefreshCrossSections(bool reset);
    void SetFilter(int mode);
    // A condyle line was moved: both condyle views again (their samples come from both lines), both
    // section controls at the middle of their lines, the eighteen sections again and the side's 3D box.
    void OnLinesChanged(int side);
    // Turns the side's line by a quarter turn (its sections' mirroring follows the turn flag) and computes that side's
    // condyle view and sections again; the section positions and the 3D boxes stay.
    void TurnLine(int side);
    // Sections first..last (within 4..21) computed again from the section controls as they are.
    void RecomputeSections(int first, int last);
    // The side's 3D box from its line and the axial level; the 3D view's half of that side renders it.
    void UpdateRenderBox(int side);
    // The 3D view over window 22 (only for volumes of more than 10 slices): 0 made, 1 after a failure.
    int CreateVRWnd();
    void DeleteVRWnd();
    CvTMJVRWnd* m_pVRWnd = nullptr;
    static double PointDistance(double x1, double y1, double z1, double x2, double y2, double z2);
    // The display zoom of window n at its current client size (base fits set when missing).
    double DisplayZoom(int n);

    // --- What the main window calls --------------------------------------------------------------------------------
    BOOL OnViewWindowLevelReset(int slot) override;
    std::vector<int> ResetViewSlots() const override;

    // The mouse as the user sees it: the handle under the mouse, or the line's handle being dragged (0 none), whose
    // readout in mm window 3 shows, and the readout text last drawn ("" none); the cursor last chosen (-1 the arrow).
    int m_nHoverHandle = 0;
    QString m_szHoverReadout;
    int m_nHoverCursor = -1;
    // The cursor and window at a point of the screen's client area.
    vx::tmj::TMJHover HoverAt(QPoint client) const;

    BOOL ReadStatusFile();
    void WriteStatusFile() override;
    QByteArray StatusBytes() const override;
    QString StatusFilePath() const;
    bool m_bStatusWritten = false;
    // The last read status file gave whole section controls and their lines: the first computation keeps their
    // positions instead of starting each at the middle of its line.
    bool m_bSectionsRestored = false;
    // Keeps the side's section position inside its line's run (1 .. count - 1) and gives it to the condyle view.
    void KeepSectionPosition(int side);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;
    BOOL OnScreenCommand(UINT id) override;
    void OnContextMenu(CWndRef wnd, CPoint screenPoint) override;
    vx::pipeline::PaneView PaneViewOf(int index) const override;
    int PaneContextIndex(int index) const override { return index >= 4 && index <= 21 ? index - 3 : 0; }
    WindowLevelPair PanePair(int index) const override;
    void SetPanePair(int index, WindowLevelPair pair) override;
    bool ComposeOwnPicture(CScreenPaneWnd& pane) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnClose() override;
    // The overview takes window/level anywhere on its image, and no other drag.
    void AdjustZone(int index, const QPoint& client, vx::pipeline::Zone& zone) const override;
    bool HasLeaveCorner(int index) const override { return index == vx::tmj::kOverviewWindow; }
    // A key picture's annotations: the window's own, drawn over the zoomed image at the picture's origin.
    void DrawPaneOverlays(int index, QImage& picture) override;
    // The axial window's and the sections' key pictures: the image placed in a picture of the window's size (the
    // sections' scaled by the key's zoom over their own), as the window places it, with its annotations.
    bool ComposeKeyPicture(int index, const vx::pipeline::KeyZoomed& zoomed, bool overlays, int bytesPerPixel,
                           KeyPicture& out) override;

private:
    // A section control's grip under the point: the control's side and its part (kGripMove, kGripThickness or
    // kGripMenu), tested for the left control, then the right one, each in the order move, menu, thickness.
    bool HitSectionGrip(QPoint client, int& side, int& part) const;
    // The overview's level control's grips (its marker is handled by the level drag).
    bool OverControlGrip(QPoint client) const;
    bool BeginSectionDrag(QPoint client);
    void DragSection(QPoint client);
    void EndSectionDrag();
    void OpenDisplayModeMenu(int window, QPoint client);
    void SetHoverCursor(int cursor);
    // Windows that share the dragged window's window/level pair are shown with it.
    void ShowPairSharers(int n);
    void LayoutWindows();
    void CreateControls();
    void LayoutControl(int n);
    void TakeImage(int n, vx::tmj::TMJViewStatus status, const vx::tmj::TMJImage& image);
    void DrawOverlays(int n, QImage& picture);
    // The axial window's overlay as it is drawn now (handles in its picture's coordinates).
    vx::tmj::AxialOverlay AxialOverlayNow(const CvTMJWindows& w) const;
    // A point of the screen's client area in window n's picture.
    QPoint PicturePoint(int n, QPoint client) const;
    bool BeginLineOrLevelDrag(QPoint client);
    // The zoom drags: the axial window's and the sections' enlargement, a condyle view's own zoom; the windows shown
    // unfiltered while it runs, zoomed and filtered at the release.
    void BeginZoomDrag(int window, QPoint client);
    void DragZoomTo(QPoint client);
    void EndZoomDrag();
    // The pan drag: the image follows the pointer. The axial window pans alone; a condyle view pans sideways alone
    // and all eighteen sections share one sideways pan; in those, the vertical part moves the axial level instead.
    void BeginPanDrag(int window, QPoint client);
    void DragPanTo(QPoint client);
    void EndPanDrag();
    // The axial level moved to `level` (kept inside the volume): the axial slab at it, the other windows with their
    // level row at the middle. False when it stays.
    bool MoveAxialLevel(int level);
    // The lowest axial level: a tall volume's first slice below its top part.
    int LowestAxialLevel() const;
    // Opens a slice control's display-mode menu; the command it sends acts on that control alone.
    void OpenControlMenu(CSliceControl& control, QPoint client);
    // Every window whose zoomed copy went stale is shown again with its zoom and filter.
    void ShowStaleWindows();
    void DragLineOrLevel(QPoint client);
    // A condyle line was moved by a drag: that side's condyle view made again and shown, and the axial window.
    void ShowDraggedLine();
    void EndLineOrLevelDrag();
    void DrawAxialOverlays(CvTMJWindows& w, QPainter& painter, CDC& dc, int width, int height);
    // The record of window n's view: slot 33's for the cross-sections, else the window's slot's.
    ViewModeRecord PairRecordOf(int n) const;
    void OnCondyleDisplayMode(int mode);
    void OnControlDisplayMode(int mode);
    vx::tmj::TMJStatus CollectStatus() const;
    void TakeStatus(const vx::tmj::TMJStatus& status);
    vx::tmj::TMJVolume Volume() const;

    TMJScreenData m_Data;
    // The handle or level drag: the handle (1..6), the press point, the line's ends and the level at the press.
    int m_nDragHandle = 0;
    // A dragged line's condyle view waits to be made from the line where the newest move left it.
    bool m_bLineViewPending = false;
    QPoint m_ptGrab;
    std::array<int, 4> m_anGrabLine{};
    int m_nGrabLevel = 0;
    // The section drags: the control's position and thickness at the press.
    int m_nGrabPosition = 0;
    int m_nGrabThickness = 0;
    // The zoom drag: the zoom at the press.
    double m_dGrabZoom = 1.0;
    // The pan drag: the pressed window's pan at the press.
    QPoint m_ptGrabPan;
    // The window under the last press (the window/level drag's window).
    int m_nPressWindow = -1;
    // While set, Show leaves the cross-sections' zoom and filter to its caller: their indices are gathered here and
    // filtered side by side (FinishFilters).
    std::vector<int>* m_pFilterLater = nullptr;
    void FinishFilters(const std::vector<int>& windows);
    // Cross-section n's picture and label from the section controls as they are now (any thread).
    vx::tmj::TMJViewStatus ComputeSection(int n, const vx::tmj::TMJVolume& volume, vx::tmj::TMJImage& image) const;
};
