// The MPR screen: four windows 2 x 2 over the main window's client area (the axial, sagittal and coronal slabs and
// the explore view or the cut), each a pane of the screen display pipeline. The slab windows carry two slice
// indicators each that show the other two planes; their display-mode menu switches a plane between MIP and
// radiograph. The screen's context menus switch the modes (cuts, measurements, explore), the filters and the explore
// playback's speed and reset the volume rotation; its state lives per work-up in "MPRScreen.bin".
//
// The pictures come from screens/mpr/model; this file holds only what needs the windows.
#pragma once

#include "screens/mpr/model/MPRImages.h"
#include "screens/mpr/model/MPRMouse.h"
#include "screens/mpr/model/MPRScreenState.h"
#include "screens/pipeline/ScreenDialog.h"
#include "uikit/SliceControl.h"

#include <array>
#include <functional>
#include <memory>

class CvMPRDialog;
class CVolumeRotation;

// What the screen is given when it is made: the volume, the work-up folder and the main window's rotation services.
struct MPRScreenData {
    vx::mpr::MPRVolume volume;                 // its rotation is the main window's volume rotation
    QString workupFolder;
    // The main window's ResetVolumeRotation without recomputing the Preview.
    std::function<void()> resetRotation;
    // Whether the main window's curve is drawn by hand (the rotation box turns the volume only then).
    std::function<bool()> isManualCurveMode;
};

// One of the four windows: its pane of the pipeline and what the MPR screen keeps of it.
class CvMPRWindows {
public:
    CvMPRWindows(CvMPRDialog* screen, int index, CScreenPaneWnd* pane);
    ~CvMPRWindows();
    CvMPRWindows(const CvMPRWindows&) = delete;
    CvMPRWindows& operator=(const CvMPRWindows&) = delete;

    int m_nIndex;
    CScreenPaneWnd* m_pPane;
    int m_nDragMode = 0;
    // The two slice indicators of a slab window (made at its first paint); none in window 3.
    std::array<std::unique_ptr<CSliceControl>, 2> m_apIndicators;
    ViewModeRecord m_ViewMode{1, 2, 0};
    int m_nSlab = 1;
    int m_nMaxSlab = 1;
    double m_dWindowLevelFactor = 0.1;
    BYTE m_bRelayoutIndicators = 1;

    vx::pipeline::ScreenPane& Pane() { return m_pPane->m_Pane; }
    const vx::pipeline::ScreenPane& Pane() const { return m_pPane->m_Pane; }

    // The pictures of the windows (window 0, 1 and 2 respectively; window 3's cut).
    void RecalcAxial();
    void GetSagital(int x);
    void GetCoronal(int y);
    void CalcAndShowMPRCut();
    void ApplyWindowLevel();
    void ZoomAndFilter();
    // Moves plane `which` (0 axial, 1 sagittal, 2 coronal) to `position`, recomputes every window and returns the
    // previous position (0 for another `which`, which still recomputes).
    int SetSlicePosition(int position, int which);

    // --- Painting ------------------------------------------------------------------------------------------------
    // The image origin, zoom and width of the window as last composed (its client coordinates).
    vx::mpr::WindowGeometry Geometry() const;
    QPoint VoxelToClient(double x, double y, double z) const { return vx::mpr::VoxelToClient(Geometry(), x, y, z); }
    QRect m_rcClient;
    QRect m_rcImage;
    // The explore plane's handles and turning-circle centre in window 0, as last drawn.
    QPoint m_ptExploreHandle0;
    QPoint m_ptExploreHandle1;
    QPoint m_ptExploreCentre;

    // --- The mouse (points in the window's client coordinates) -------------------------------------------------
    void OnLButtonDown(QPoint p);
    void OnMouseMove(QPoint p);
    void OnLButtonUp(QPoint p);
    // The pair's window and level shown in the main window's texts.
    void ShowWindowLevelText();
    QPoint m_ptButtonDown;
    QPoint m_ptDragStart;
    QPoint m_ptDragOrigin;
    int m_nStartPos = 0;
    std::array<int, 2> m_anStartPos{};
    int m_nStartSlab = 1;
    WindowLevelPair m_StartPair{};
    QPoint m_ptStartPan;
    double m_dStartZoom = 1.0;
    std::array<int, 4> m_rcSavedHU{};
    int m_nRotationAxis = 0;
    QPoint m_ptRotationFirst;
    QPoint m_ptRotationLast;
    double m_dExploreStartAngle = 0.0;
    std::vector<std::uint8_t> m_RotationPreview;   // the zoomed picture at the press of a rotation drag

private:
    void PreviewRotation();
    // The plane window an indicator of this window stands for, and the indicator's plane position.
    int PlaneWindowOf(int which) const;
    CvMPRDialog* m_pScreen;
};

class CvMPRDialog : public CScreenDialog {
public:
    static constexpr UINT IDD = 5469;

    explicit CvMPRDialog(QWidget* parent);
    ~CvMPRDialog() override;

    // Before Create.
    void SetData(const MPRScreenData& data) { m_Data = data; }
    const MPRScreenData& Data() const { return m_Data; }

    // --- The screen's state --------------------------------------------------------------------------------------
    int m_nAxialPos = 0;
    int m_nSagittalPos = 0;
    int m_nCoronalPos = 0;
    std::array<std::unique_ptr<CvMPRWindows>, vx::mpr::kWindowCount> m_piMPRWindows;
    vx::mpr::MPRModes m_Modes;
    vx::mpr::ExplorePlane m_Explore;
    int m_nActiveWindow = -1;
    std::array<vx::mpr::SlotMeasurements, vx::mpr::kWindowCount> m_aMeasurements{};
    vx::mpr::MeasurementHit m_Hit;
    int m_nExploreInterval = vx::mpr::kDefaultExploreInterval;
    vx::mpr::MPRCutPath m_IrregularPath;
    vx::mpr::MPRCutPath m_LinePath;
    // Copies of the whole path records, taken when a move of a path starts.
    vx::mpr::MPRCutPath m_IrregularPathBackup;
    vx::mpr::MPRCutPath m_LinePathBackup;
    int m_nIrregularWindow = -1;
    int m_nLineWindow = -1;
    int m_nCutWindow = -1;
    BYTE m_bStatusLoaded = 0;
    BYTE m_bRotationChanged = 0;
    BYTE m_bPlaying = 0;
    // How many pictures were computed (tests: a command that changes nothing computes nothing).
    int m_nComputations = 0;
    // The mouse: the window under it, the cursor shown (the indicators' hit test reads it), the band edge under it.
    int m_nHoverWindow = -1;
    int m_nCursor = vx::mpr::kCursorArrow;
    BYTE m_bOverSlabEdge = 0;
    int m_nSlabEdgeSign = 1;
    // The window a drag started in (its moves and release go there, clamped to it).
    int m_nCaptureWindow = -1;
    vx::mpr::WheelAccumulator m_Wheel;
    // Set while a wheel step computes the axial slab: it stays unfiltered until the next release.
    BYTE m_bHoldFilter = 0;
    // Set while the report steers a plane: a computed slab is taken into its window and shown later (SteerSlice).
    BYTE m_bSteering = 0;
    // The volume rotation's angles (degrees about x, y, z) at the start of a rotation drag.
    std::array<double, 3> m_adRotationAngles{};

    CvMPRWindows* Window(int n) const;

    // --- What the main window calls ------------------------------------------------------------------------------
    void OnExplore();
    void CloseScreen() override;
    BOOL OnViewWindowLevelReset(int slot) override;

    // --- Operations shared with the windows ----------------------------------------------------------------------
    void RecomputeImage(int window);
    // Writes the positions into the indicators; with the explore view rebuilds its plane; then every window is
    // recomputed (`recompute`) or repainted.
    void SyncSlicePositions(bool recompute);
    // Plane `which` (0 axial, 1 sagittal, 2 coronal) moved to `position`, kept inside the volume; the previous position.
    int MovePlane(int which, int position);
    // The report's steering: plane `which` moved and only its slab computed and taken into its window, unshown; the
    // windows' window/level, zoom, filter and slice lines follow once, when the events run again, so that a range of
    // many slices pays for each slice's slab alone. Returns the previous position.
    int SteerSlice(int which, int position);
    void RefreshExploreViews();
    void RefreshWindow(int n);
    // Composes window `n`'s picture again (its overlays changed) and shows it.
    void RecomposeWindow(int n);
    // The explore playback: timer 1001 turns the plane 3 degrees per step.
    void StartExplorePlayback();
    void StopExplorePlayback();
    // The volume as the windows sample it (with the current thread count and rotation).
    vx::mpr::MPRVolume Volume() const { return m_Data.volume; }

    // --- Painting and the mouse -----------------------------------------------------------------------------------
    // The key image of window `n`: its zoomed picture with, when `overlays`, the HU rectangles, the distances, the
    // indicators (drawn for the key, their geometry given back afterwards) and the explore plane; never the frame,
    // ruler, letters, cut path or edge marks. Null when the window has no zoomed picture.
    QImage RenderKeyImage(int n, bool overlays);
    vx::mpr::HoverInputs HoverInputsAt() const;
    int GetHoverCursor(const QPoint& p);
    int FindWindowAt(QPoint& p) const;
    void SetScreenCursor(int cursor);
    // The wheel acting on the window under the mouse.
    void WheelSteps(int delta, bool ctrl, bool shift);
    // How many slab images the drags recomputed while the button was down (tests, bench).
    int m_nLiveRecomputes = 0;
    // The record that chooses window `n`'s window/level pair.
    ViewModeRecord PairRecordOf(int n) const;
    // Finishes a computed picture of window `n`: window/level, paint, and the zoom and filter unless a drag runs.
    void ShowPicture(int n, const vx::mpr::MPRImage& image);

    BOOL ReadStatusFile();
    void WriteStatusFile() override;
    QByteArray StatusBytes() const override;
    QString StatusFilePath() const;

protected:
    BOOL OnInitDialog() override;
    BOOL OnScreenCommand(UINT id) override;
    void OnTimer(UINT_PTR id) override;
    void OnContextMenu(CWndRef wnd, CPoint screenPoint) override;
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) override;
    vx::pipeline::PaneView PaneViewOf(int index) const override;
    WindowLevelPair PanePair(int index) const override;
    void SetPanePair(int index, WindowLevelPair pair) override;
    void DrawPaneOverlays(int index, QImage& picture) override;
    void DrawKeyOverlays(int index, QImage& picture) override;
    bool DrawsOverlaysUnzoomed(int) const override { return true; }
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint screenPoint) override;

private:
    void OnInitialRefresh();
    void CreateIndicators(int n);
    void LinkIndicators();
    void LayoutIndicators(int n, const QSize& client);
    QRect ImageRect(int n, const QSize& client) const;
    void ToggleMeasureMode(vx::mpr::ModeKind kind);
    void ToggleCutMode(vx::mpr::ModeKind kind);
    void OnExploreSpeed();
    void OnResetVolumeRotation();
    void OnDisplayMode(int mode);
    void OnMeasurementCommand(UINT id);
    vx::mpr::MPRStatus CollectStatus() const;
    void TakeStatus(const vx::mpr::MPRStatus& status);
    int WindowAtScreenPoint(const QPoint& global) const;
    void DrawOverlays(int n, QImage& picture, bool forKey);
    void DrawMeasurements(int n, CDC& dc, bool forKey);
    void DrawExplorePlane(int n, CDC& dc);
    void DrawCutPath(int n, CDC& dc);
    void DrawRuler(int n, CDC& dc);
    void EndDrag(int n);
    // The window a drag runs in, with `p` made its client point kept inside it; null without a drag.
    CvMPRWindows* CaptureWindow(QPoint& p) const;
    // The slice positions written into the indicators and the explore plane.
    void PlaceIndicators();
    // After steering: the steered windows shown, every window's slice lines and the explore views drawn again.
    void FinishSteering();
    int m_nSteeredWindows = 0;   // bit n: window n's slab is taken but not shown yet
    bool m_bSteerPending = false;

    MPRScreenData m_Data;
    friend class CvMPRWindows;
};
