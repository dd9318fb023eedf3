// The Implant screen: a child window over the main window's client area (down to its bottom bar) that shows the
// axial pane (a slab through the volume at the axial slice), the panoramic pane (the image along the arch curve,
// with its rulers and the three slice controls), the place of the 3D pane and a grid of cross-section cells.
// At most one exists (g_pCurrentPanDialog).
//
// The main window makes it, gives it its data (SetData: the volume, the arch tables and panoramic image of the shown
// jaw, the rotation, the lookup table), calls InitScreen, and ends it through CloseScreen, which writes the status
// file of the work-up ("ImplantScreen.bin", or "ZCFImplantScreen.bin" for the Zavrin panoramic).
//
// Every pane is composed off-screen: PaintAxialPane and PaintPanoramicPane draw the pane's whole picture into an
// image (the pane's paintEvent only copies it), so tests and the image-key renderer call them directly.
#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/Wnd.h"
#include "screens/implant/model/CrossSections.h"
#include "screens/implant/model/ImplantLayout.h"
#include "screens/implant/model/ImplantMeasurements.h"
#include "screens/implant/model/ImplantPanes.h"
#include "screens/implant/model/ImplantStatusFile.h"
#include "screens/implant/model/NerveCanal.h"
#include "screens/implant/model/PanoStatusFiles.h"
#include "screens/implant/model/ArchEdit.h"
#include "uikit/HandChanges.h"

#include <QImage>

#include <array>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class CDC;
class CSliceControl;
class CVolumeRotation;
class CVRWnd;
class QWheelEvent;
class CvPanDialog;
class CvPanOrthos;
class CMenu;
class CWorkerThreadFilterImage;
class CVRWnd;
class CZCFPointList;
class CZCFPointListArray;
class CZCFJob;
class CNervecanalMarkInstructions;
class CNCEParams;
class CWorkerThreadGetNerveCanal;

// The open Implant screen, null while none is open.
extern CvPanDialog* g_pCurrentPanDialog;
// The window that made the open Implant screen (the main window).
extern CWndBase* g_pImplantParent;
// Greys the items of a screen menu that the main window acts on (`ids`) while it has no handler for them.
void GreyUnhandledMainCommands(CMenu* popup, std::initializer_list<UINT> ids);

// What the screen shows, as the main window hands it over. Pointers are not owned and must outlive the screen.
struct ImplantData {
    short* const* slices = nullptr;
    int columns = 0;
    int rows = 0;
    int sliceCount = 0;
    double voxelSize = 0.0;     // mm, in the slice
    double sliceThickness = 0.0; // mm between slices
    short volumeMin = 0;
    // The arch tables and the panoramic image of the shown jaw (`mandible`).
    const vx::pano::PanoState* pano = nullptr;
    bool mandible = true;
    CVolumeRotation* rotation = nullptr;
    const BYTE* lookupTable = nullptr; // 256 greys; the identity when null
    bool zcfMode = false;        // the Zavrin panoramic is in use
    // The Zavrin panoramic image (one row per contour list, from the Zavrin job's top slice), the job's upper and
    // lower slice of the arch, and the point count of the contour row the job selects (0: the job has no contour
    // list).
    const short* zcfImage = nullptr;
    int zcfWidth = 0;
    int zcfHeight = 0;
    int zcfTopSlice = 0;
    int zcfUpperSlice = 0;
    int zcfLowerSlice = 0;
    int zcfCurveLength = 0;
    QString workupFolder;
};

// One pane of the screen: shows the picture its owner composed.
class CImplantPane : public CWnd {
public:
    CImplantPane(QWidget* parent, int id);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* e) override;
    // The left button's drags go to the screen (in its client coordinates); the right button to its menus.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    // The 3D view over the pane passes its mouse moves on (marked 0x40): the screen then serves the 3D view.
    void OnMouseMove(UINT flags, CPoint point) override;
    // The 3D view over the pane asks for its menu with a point on the screen: the screen opens the pane's menu.
    void OnContextMenu(CWndRef wnd, CPoint screenPoint) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QImage m_picture;
};

class CvPanDialog : public CDialog {
public:
    static constexpr UINT IDD = 5470;
    static constexpr int IDC_PANO_PANE = 5419;
    static constexpr int IDC_AXIAL_PANE = 5418;
    static constexpr int IDC_3D_PANE = 5417;

    static constexpr UINT_PTR TIMER_FLASH_MARKING = 101;
    static constexpr UINT TIMER_FLASH_MARKING_MS = 250;
    static constexpr UINT_PTR TIMER_POINT_MOVED = 2001;
    static constexpr UINT TIMER_POINT_MOVED_MS = 750;
    static constexpr UINT_PTR TIMER_DRAG_ENDED = 2200;
    static constexpr UINT TIMER_DRAG_ENDED_MS = 100;
    static constexpr UINT TIMER_DRAG_ENDED_LARGE_MS = 3000;

    static constexpr UINT WM_REINIT_SCREEN = 6245;
    static constexpr UINT ID_SCREEN_CLOSED = 6261;
    static constexpr UINT ID_SHOW_AS_MIP = 35245;
    static constexpr UINT ID_SHOW_AS_RADIOGRAPH = 35246;
    static constexpr UINT ID_LAYOUT_3X1 = 35197;
    static constexpr UINT ID_LAYOUT_5X2 = 35198;
    static constexpr UINT ID_LAYOUT_7X3 = 35199;

    static constexpr DWORD kPanoFilterStopTimeoutMs = 10000;

    explicit CvPanDialog(QWidget* parent);
    ~CvPanDialog() override;

    void SetData(const ImplantData& data);
    // The main window's client area (below its menu bar) and the height of its bottom bar, in the coordinates of the
    // screen's parent; without them the screen covers its parent.
    void SetHostArea(const CRect& area, int bottomBarHeight)
    {
        m_HostArea = area;
        m_nHostBarHeight = bottomBarHeight;
    }
    const ImplantData& Data() const { return m_Data; }

    void InitScreen();
    void LayoutPanes(bool keepSectionMarker);
    BOOL WriteStatusFile();
    BOOL WriteZcfStatusFile();
    void ReadStatusFile(bool measurementsOnly);
    void ReadZcfStatusFile(bool measurementsOnly);
    void CloseScreen();
    void OnReinitScreen();
    void ToggleEnlargedCentreSection();
    void OnLayout3x1();
    void OnLayout5x2();
    void OnLayout7x3();

    // --- Panes ----------------------------------------------------------------------------------------------
    void OnPaint();
    // The panes' pictures, composed at the panes' sizes.
    QImage PaintAxialPane();
    QImage PaintPanoramicPane();
    QImage PaintZcfPane();
    void ShowZcfPanoramic();
    bool ApplyWindowLevel(int slot);
    void FilterPaneImage(int slot, const short* source, int width, int height, short* destination, int zoomedWidth,
                         int zoomedHeight);
    void ZoomAndFilterPanoramic(int slot);
    void ComputeAxialSlab();
    void RefreshAxialPane();
    void RefreshPanoramicPane();
    // The screen's copy of the shown jaw's panoramic image (the rows a tall volume keeps) and its display.
    void RecomputePanoramic();
    void OnShowAsMipOrRadiograph(UINT id);
    void OnFilterCommand(UINT id);
    // The picture of pane `slot` (the axial, panoramic or Zavrin pane) at `zoom` in `size`, made as the pane makes its
    // zoomed display (zoom and filter, the nerve canal's tint fitted to the size) with the window/level pair, with
    // the annotations drawn at that zoom when asked. The pane is not changed. Null without an image or the memory.
    QImage RenderPaneForKey(int slot, double zoom, QSize size, short window, short level, bool overlays);

    // --- State the other parts of the screen share --------------------------------------------------------------
    CRect m_rcScreenClient;
    int m_nGridColumns = 5;
    int m_nGridRows = 2;
    BYTE m_bLayout7x3 = 0, m_bLayout5x2 = 1, m_bLayout3x1 = 0;
    int m_nOrthoWindows = 0;
    std::vector<CvPanOrthos*> m_pOrthoWindows;
    BYTE m_bGridBuilt = 0;
    int m_nGridBuiltCount = 0;
    CRect m_rcEnlargedSection;

    std::unique_ptr<CSliceControl> m_pSectionControl;
    std::unique_ptr<CSliceControl> m_pAxialControl;
    std::unique_ptr<CSliceControl> m_pLayerControl;
    static constexpr int m_nLayerOffsetLimit = 30;
    int m_nLayerThicknessMand = 0;
    int m_nLayerThicknessMax = 0;

    double m_dAxialZoom = -1.0;
    CPoint m_ptAxialPan{0, 128};
    double m_dPanoZoom = -1.0;
    CPoint m_ptPanoPan{0, 0};
    double m_dZcfZoom = -1.0;
    CPoint m_ptZcfPan{0, 0};
    double m_dSectionZoom = 1.5;
    int m_nSectionPanX = 0;
    int m_nSectionPanY = 0;
    // The sections' vertical pan: unless panned by hand, the one that puts the axial slice at the cells' middle. The
    // cells read it when they draw, so it never waits for the panoramic pane's next drawing.
    int SectionPanY() const;

    int m_nCurveLength = 0;
    int m_nCentrePosition = -1;
    int m_nAxialSlice = 0;
    int m_nZcfSliceMand = -1;
    int m_nZcfSliceMax = -1;
    BYTE m_bStateFromFile = 0;
    int m_nCentrePositionFromFile = 10;
    int m_nJawFromFile = -1;   // the jaw of the stored positions: 0 mandible, 1 maxilla
    std::vector<int> m_aSectionPos;

    int m_nActiveSlot = 24;
    int m_nDragMode = 0;
    BYTE m_bSectionPanManual = 0;
    BYTE m_bHashMarks = 1;

    // Measurements of the panes per view slot, and of the cross-sections (the highest section index and its records).
    std::array<vx::pano::SlotMeasurements, vx::pano::kViewSlots> m_aPaneMeasurements{};
    int m_nSectionCount = 0;
    std::vector<vx::implant::SectionMeasurements> m_aSectionMeasurements;

    double m_dOverlayIntensity = 1.4;
    // The nerve-canal overlay pixels of the panoramic (1), Zavrin (2) and axial (3) panes.
    std::array<std::vector<vx::implant::OverlayPixel>, 4> m_apNerveOverlayPane;

    BYTE m_bPanoReady = 0;
    BYTE m_bZcfReady = 0;
    BYTE m_bPanoNeedsFilter = 0;
    BYTE m_bClosing = 0;
    BYTE m_bInitDone = 0;
    BYTE m_bNotifyMainOnClose = 0;

    // Axial pane (view slot 31).
    std::vector<short> m_psAxialSlab;
    std::vector<BYTE> m_pAxialDisplay;
    int m_nAxialWidth = 0, m_nAxialHeight = 0;
    std::shared_ptr<std::vector<short>> m_psAxialZoomed;
    std::vector<BYTE> m_pAxialZoomDisplay;
    int m_nAxialZoomWidth = 0, m_nAxialZoomHeight = 0;
    BYTE m_bAxialZoomReady = 0;
    BYTE m_bAxialWlStale = 1;
    CRect m_rcAxialImage;

    // Panoramic pane (view slot 29).
    std::vector<short> m_psPanoImage;
    std::vector<BYTE> m_pPanoDisplay;
    int m_nPanoWidth = 0, m_nPanoHeight = 0;
    std::shared_ptr<std::vector<short>> m_psPanoZoomed;
    std::vector<BYTE> m_pPanoZoomDisplay;
    int m_nPanoZoomWidth = 0, m_nPanoZoomHeight = 0;
    CRect m_rcPanoImage;
    // The rows the panoramic image starts at (a tall volume's top slices, else 0).
    int m_nPanoFirstRow = 0;

    // Zavrin panoramic pane (view slot 46): the main window's image, shown through the screen's own display.
    const short* m_psZcfImage = nullptr;
    std::vector<BYTE> m_pZcfDisplay;
    int m_nZcfImageWidth = 0, m_nZcfImageHeight = 0;
    std::shared_ptr<std::vector<short>> m_psZcfZoomed;
    std::vector<BYTE> m_pZcfZoomDisplay;
    int m_nZcfZoomWidth = 0, m_nZcfZoomHeight = 0;
    BYTE m_bZcfNeedsFilter = 0;
    CRect m_rcZcfImage;

    CWorkerThreadFilterImage* m_pFilterJob = nullptr;
    CWorkerThreadFilterImage* m_pAxialFilterJob = nullptr;

    CImplantPane* Pane(int id) const;
    // The slab thickness of the axial marker in slices.
    int AxialThickness() const;
    // How long the end of a control-point drag waits before the recompute (timer 2200).
    UINT DragEndedDelay() const;

    // --- Curve, drag machine and 3D pane (vPanDialogCurve.cpp, vPanDialogMouse.cpp, vPanDialog3D.cpp) ---
    // The arch as the main window keeps it (the screen edits its control points in place).
    vx::pano::PanoState* EditablePano() const { return const_cast<vx::pano::PanoState*>(m_Data.pano); }
    // The automatic curve's contour lists (one per slice from the Zavrin job's top slice), its slab and voxel size.
    void SetZavrinContours(const CZCFPointListArray* lists, double slabMm, double voxelMm);
    const CZCFPointListArray* m_pZcfContours = nullptr;
    double m_dZcfSlabMm = 14.0;
    double m_dZcfVoxelMm = 1.0;
    // Shows or hides the main window's swapped-contour warning.
    std::function<void(BOOL)> m_fnShowSwappedContourWarning;
    // The screen replaces the shown jaw's panoramic image (and its curve's normal table): called with false before
    // (nothing may read the image meanwhile) and with true after (the main window shows the new image).
    std::function<void(bool done)> m_fnPanoramicReplaced;
    // The screen's jaw changed (a jaw switch, or the jaw of the Zavrin status file): the main window takes it as its
    // own, which its status files save.
    std::function<void(bool mandible)> m_fnJawChanged;
    // The main window's Zavrin panoramic made again in display mode `mode` (0 MIP, 1 radiograph) with the slab
    // `slabMm`; false when none could be made.
    struct ZavrinImage {
        const short* image = nullptr;
        int width = 0;
        int height = 0;
    };
    std::function<bool(int mode, double slabMm, ZavrinImage& out)> m_fnRecomputeZavrin;
    // The Zavrin panoramic of the layer control's mode and slab, taken from the main window and shown.
    void RecomputeZavrinPanoramic();
    BYTE m_bSwappedWarningShown = 0;

    std::vector<vx::pano::ArchPoint> m_pPanePointsMand, m_pPanePointsMax;
    std::vector<vx::pano::ArchPoint> m_pLayerBaseMand, m_pLayerBaseMax;
    BYTE m_bSaveLayerBase = 0;
    BYTE m_bArchCurveHidden = 0;
    std::vector<vx::pano::ArchNormal> m_ZcfNormals; // the Zavrin normal table
    void DrawArchCurve(CDC* dc, CPoint origin);
    void DrawZavrinContour(CDC* dc, const CZCFPointList* contour, CPoint origin, int which);
    void OffsetArchLayer();
    void BuildZavrinNormals();
    int FindZavrinContourMinY();
    // The contour list of slice `slice` (index max(0, slice - top)), null without lists.
    const CZCFPointList* ZavrinContourOf(int slice) const;
    // A curve edit ended: the panoramic image and the axial slab of the moved curve.
    void RecomputeAfterCurveEdit();

    // The cross-section volume.
    std::vector<std::vector<short>> m_ppSectionVolume;
    BYTE m_bShowSectionVolume = 0;
    void SectionRangeBounds(const std::vector<vx::pano::ArchNormal>& normals, int first, int last, double halfWidth,
                            double offset, vx::implant::BoundsD& bounds) const;
    void FreeSectionVolume();

    // The 3D pane.
    CVRWnd* m_p3DView = nullptr;
    std::atomic<int> m_bStop3DRender{0};
    vx::implant::VolumeBox m_3DBox; // the box last handed to the pane
    int m_n3DAngleX = 0, m_n3DAngleY = 0, m_n3DAngleZ = 0;
    void Create3DView();
    vx::implant::VolumeBox Compute3DBox() const;
    void Destroy3DView();
    void OnShowVolume();
    void On3DViewCommand(UINT id);
    static bool Is3DViewCommand(UINT id);
    static constexpr UINT ID_SHOW_VOLUME = 35187;
    static constexpr UINT ID_LEAVE_SCREEN = 35180;

    // Cursor codes: an index into the application's cursor table, or one of the system cursors below.
    static constexpr int kCursorArrow = -1, kCursorWait = -2, kCursorSizeAll = -3;
    static constexpr int kCursorCross = 0, kCursorDistance = 3, kCursorHU = 4, kCursorSizeNS = 5, kCursorWL = 7,
                         kCursorWLDrag = 9, kCursorPan = 10, kCursorPanDrag = 11, kCursorZoom = 12,
                         kCursorZoomDrag = 13, kCursorLeave = 14, kCursorRotate = 16, kCursorNoRotate = 17,
                         kCursorRotateDrag = 18;
    int GetCursorForPoint(CPoint point);
    int HitTestSliceControls(CPoint point, int& part) const;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void KeepSectionsInsideCurve(int& position) const;
    void SwitchJaw(int jaw);
    CPoint PanePointToImage(int slot, CPoint panePoint) const;
    void ConfineCursorToPane(int slot);
    // The rectangle of pane `id` in the screen's client coordinates.
    CRect PaneRect(int id) const;
    // The drag's point kept inside the rectangle the press confined it to.
    CPoint ClampToDrag(CPoint point) const;
    // Ends whatever the drag holds (capture, confinement, saved pictures).
    void ReleaseDrag();
    void SetScreenCursor(int cursor);
    int m_nCursor = kCursorArrow;
    CRect m_rcDragClip;
    BYTE m_bDragClipped = 0;
    CPoint m_ptDragStart, m_ptControlPress, m_ptPointAtPress, m_ptPanAtPress, m_ptRotateStart, m_ptRotateLast;
    int m_nControlValueAtPress = 0, m_nThicknessAtPress = 0, m_nSpacingAtPress = 0;
    int m_nWindowAtPress = 0, m_nLevelAtPress = 0;
    short m_sDragWindow = 0, m_sDragLevel = 0;
    double m_dZoomAtPress = 1.0;
    int m_nRotationAxisCode = 0;
    int m_nArchSliceAtPress = 0;
    int m_nHoverJaw = 0, m_nHoverPoint = 0;
    int m_nLastDragMode = 0, m_nLastHoverJaw = 0, m_nSelectedPoint = 0;
    BYTE m_bPointHighlight = 0, m_bPressOffControls = 0, m_bJawSwitched = 0, m_bOverlayWasOn = 0;
    BYTE m_bOverHandle = 0;   // the arch-slice line under the cursor: 0 mandible, 1 maxilla
    BYTE m_bNoWaitCursor = 1;
    UINT m_nDragEndTimerMs = 0; // the delay timer 2200 was last started with
    // Tools of the measurement and nerve-canal areas read by the cursor choice and the press.
    BYTE m_bMeasureArmed = 0, m_bDistanceMode = 0, m_bHUMode = 0;
    BYTE m_bNerveMarking = 0, m_bNerveEstimated = 0, m_bPanoMarkingAllowed = 0;
    int m_nHoverHandleSide = -1, m_nHoverHandleIndex = -1;
    // The volume's turn since the rotation drag's press, in degrees (the preview turns the pane's picture by it).
    double m_dRotationDegrees = 0.0;
    // The nerve-canal handle (side 0..1, index 1..4) in the panoramic pane's coordinates; FALSE when not shown there.
    BOOL NerveHandlePanePoint(int side, int index, CPoint& at);
    BOOL FindNerveHandleAt(CPoint panePoint, int& side, int& index);
    // Shows or hides the hovered handle while it is held (the "Left Canal" button is off meanwhile).
    void ShowNerveHandle(bool show);
    // The cross-section volume handed to the 3D pane (the slices stay in m_ppSectionVolume), or the pane shown black.
    void SetSectionVolumeIn3DView(short* const* slices, int columns, int rows, int sliceCount, double voxelSize,
                                  short minimum);
    void ShowBlack3DView();
    // The 3D pane shows the study's volume again (the box of Compute3DBox), letting go of any section block.
    void Hand3DViewStudyVolume();
    std::vector<const std::int16_t*> m_apSectionVolumeSlices; // the slice table the 3D pane reads

    // --- Measurements, keys and menus, cross-reference (vPanDialogMeasure.cpp, vPanDialogKeys.cpp,
    //     vPanDialogCrossRef.cpp) ---
    // Measuring modes and the label hit by the last context menu (slot number, -1 none).
    int m_nSelDistance = -1;
    int m_nSelHUStat = -1;
    // The cross-section whose label menu is open and its selection.
    int m_nMenuSection = -1;
    int m_nSectionSelDistance = -1;
    int m_nSectionSelHUStat = -1;
    // The measurement being drawn or moved: its pane slot (30 for a section) and section, and for a moved HU
    // rectangle its corners and the point where drawing it ended.
    int m_nMeasureSlot = -1;
    int m_nMeasureSection = -1;
    vx::pano::MeasurementRecord m_MovedBox{};
    CPoint m_ptMeasureRelease;
    // The distances of the pane or section as they were before the distance being drawn was started.
    vx::implant::RecordListCopy m_DistancesBefore;

    // The four arrow flags (cleared by timer 2001) and the cross-reference key while it is held.
    int m_bKeyLeft = 0, m_bKeyUp = 0, m_bKeyRight = 0, m_bKeyDown = 0;
    WORD m_wCrossRefKey = 0;
    // The cross-reference marker: the mouse over the axial picture, its two volume points (slab top and bottom) and
    // their panoramic positions (column, offset, row).
    BYTE m_bCrossRefInside = 0;
    double m_adCrossRefAxial[2][3] = {};
    double m_adCrossRefPano[2][3] = {};
    // Where the window and level of the pane under the mouse are shown.
    CWndRef m_pWindowText;
    CWndRef m_pLevelText;
    // The display picture of the pane being turned, as it was when the turn began.
    std::vector<BYTE> m_pRotationHold;
    int m_nRotationHoldSlot = -1;

    // Shared with the drag machine, the sections and the 3D pane.
    int m_nCentreSection = 0;

    // Measuring modes and the label menus' commands.
    void OnHUStatistics();
    void OnDistance();
    void OnRemoveMeasurement();
    void OnRemoveAllMeasurements();
    void OnInactivateAllMeasurements();
    void OnRemoveSectionMeasurement();
    void OnRemoveAllSectionMeasurements();
    void OnInactivateAllSectionMeasurements();
    // Measurement drags of the panes (client points of the pane `slot`): press, move and release.
    void BeginPaneMeasurement(int slot, CPoint client);
    void TrackPaneMeasurement(int slot, CPoint client);
    void EndPaneMeasurement(int slot, CPoint client);
    // The same in cross-section `section` (points in the section image's pixels; `shift` the mouse's move since the
    // release, already divided by the zoom and turned for mirrored sections).
    void BeginSectionMeasurement(int section, CPoint image);
    void TrackSectionMeasurement(int section, CPoint image, CPoint shift);
    void EndSectionMeasurement(int section, CPoint image, CPoint windowPoint);
    // A pane's measurements over its image drawn at `origin` and `zoom` (`rowShift` rows added to the records').
    void DrawPaneDistances(CDC* dc, int slot, CPoint origin, double zoom, int rowShift);
    void DrawPaneHUStatistics(CDC* dc, int slot, CPoint origin, double zoom, int rowShift);
    // Where pane `slot` (29, 31 or 46) draws its picture.
    const CRect& PaneImageRect(int slot) const;
    // A cross-section's measurements in its cell: the section's 16-bit image, where its pixel (0, 0) is drawn, the
    // zoom, whether the cell shows it mirrored, and the width the labels are aligned to.
    void DrawSectionMeasurements(CDC* dc, int section, const short* image, int width, int height, CPoint origin,
                                 double zoom, bool mirrored, int clientWidth);
    // 1..count of the first label of pane `slot` holding the pane's client point, -1 none.
    int HitTestMeasurementLabel(int slot, CPoint client, bool distance);
    // The label menu of a section's measurement at the cell's client point; FALSE when no label is there.
    BOOL OnSectionContextMenu(int section, CPoint client, CWndBase* cell);
    // The length, statistics and text of a pane record, as the labels show them.
    vx::measure::Spacing PaneSpacing(int slot) const;
    double PaneDistanceMm(int slot, const vx::measure::Measurement& m) const;
    std::optional<double> PaneTrueDistanceMm(int slot, const vx::measure::Measurement& m) const;
    vx::measure::HuStatistics PaneHuStatistics(int slot, const vx::measure::Measurement& m, double* areaMm2) const;
    vx::implant::SectionMeasurements* SectionRecords(int section);
    // The volume point a Zavrin panoramic pixel stands for (its contour point, as the screen shows the volume).
    bool ZavrinPointToVolume(int column, int row, vx::implant::VolumePoint& out) const;

    // Keys, the wheel and the pane menus.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnMouseWheelOverPane(WPARAM wParam, LPARAM lParam);
    void MoveSelectedCurvePoint(int left, int right, int up, int down, int delta);
    BOOL AxialPointToVolume(CPoint client, vx::implant::VolumePoint& out);
    BOOL HasSidePoints(int side);
    void UpdateMarkingButtons();
    void OnContextMenu(CPoint screenPoint);
    void OnPaneRButtonDown(int paneId, CPoint client);
    void OnPaneRButtonUp(int paneId, CPoint client);
    void OnEditNervePoints();
    // The screen's commands of this area; FALSE for others.
    BOOL OnMeasureOrMenuCommand(UINT id);
    // Timer 2001 ended the arrow keys' repeat time.
    void ClearArrowKeys();
    // The pane slot (29, 31, 45 or 46) of a screen client point, 24 none.
    int SlotAtScreenPoint(CPoint client) const;

    // Cross-reference markers, the control-point marker, the window/level readout and the rotation preview.
    BOOL TrackAxialCrossRef(int x, int y);
    void UpdateCrossRefMarker();
    BOOL VolumeToPano(double x, double y, double z1, double z2, double* pOut, int* pIndex);
    int FindSampleNearControlPoint();
    void ShowPaneWindowLevel(int slot);
    void PreviewPaneRotation(int slot, double degrees);
    void EndPaneRotationPreview();
    // The markers of pane `slot` over its image at `origin` and `zoom`.
    void DrawPaneMarkers(CDC* dc, int slot, CPoint origin, double zoom, int rowShift);

    // Records the pane a context menu serves (its view name, slot and index) for the main window's commands.
    std::function<void(const QString& viewName, int view, int index)> m_fnSetViewContext;
    // --- Cross-sections (vPanDialogSections.cpp) ---
    static constexpr UINT ID_SHOW_SECTION_VOLUME = 35186;
    static constexpr UINT ID_TOGGLE_HASH_MARKS = 35201;
    // The drag of the section marker: cells then only redraw what is computed.
    static constexpr int kSectionMarkerDrag = 8;
    // The section records (n + 1 of them; empty: none) and the section shown in the centre cell.
    std::vector<struCrossSection> m_pSections;
    int m_nSectionWidth = vx::implant::kSectionWidth;
    int m_nSectionHeight = 0;
    int m_nZoomedWidth = 0, m_nZoomedHeight = 0;
    // The block of volume the visible sections cover, one buffer per slice, as handed to the 3D pane.
    vx::implant::SectionBlock m_SectionVolumeBox;
    // The first layout command after the state was restored from the status file was served.
    BYTE m_bRestoredLayoutServed = 0;

    void BuildCrossSections(bool curveChanged, bool spacingChanged, bool thicknessChanged, bool keepMeasurements);
    void AssignCrossSectionWindows(bool force);
    void RefreshCrossSectionWindows(bool markStale);
    int FindNearestCrossSection(int position) const;
    int SelectCrossSectionAt(int position);
    // Makes the section nearest to `position` the centre (wheel and drags); the set is kept.
    void MoveCentreSection(int position);
    void RedrawCrossSections(bool markStale);
    void InvalidateCrossSectionDisplays(bool applyWindowLevel);
    void OnShowCrossSectionVolume();
    void OnToggleHashMarks();
    // Forward: a displayed point (axial slab, panoramic, sections) to the stored volume's point it samples, as the
    // reslice engine turns its rays; otherwise a stored point to where it is displayed.
    void RotatePoint(double point[3], bool forward) const;
    // The arch front's curve sample, brought up to date in theApp.
    int UpdateArchFrontSample();
    // How the report counts the sections: those on the curve, and the one nearest to the arch front (-1 without
    // sections), which it numbers 0. Worked out when first asked after the curve, the jaw or the section set changed
    // (SectionNumberingChanged), since report pages ask on every paint.
    struct SectionNumbering {
        int onCurve = 0;
        int archFront = -1;
    };
    const SectionNumbering& ReportSectionNumbering();
    void SectionNumberingChanged() { m_bNumberingKnown = 0; }
    // The report's section numbering and whether it still holds.
    SectionNumbering m_Numbering;
    BYTE m_bNumberingKnown = 0;
    // The normal table the sections are cut across (the Zavrin table in Zavrin mode), null without one.
    const std::vector<vx::pano::ArchNormal>* SectionNormals() const;
    // The curve's length in samples as the sections use it.
    int SectionCurveLength() const;
    int SectionSpacing() const;
    int SectionThickness() const;
    double SectionSpacingMm() const;
    // The centre cell of the current layout.
    int CentreCell() const { return m_nOrthoWindows / 2; }
    // --- Nerve canal (vPanDialogNerve.cpp) ---------------------------------------------------------------------
    static constexpr UINT ID_ESTIMATE_NERVE_CANAL = 35183;
    static constexpr UINT ID_OVERLAY_NERVE_CANAL = 35247;
    static constexpr UINT ID_CHANGE_OVERLAY_INTENSITY = 35185;
    static constexpr UINT ID_REMOVE_NERVE_BOTH = 35229;
    static constexpr UINT ID_REMOVE_NERVE_LEFT = 35230;
    static constexpr UINT ID_REMOVE_NERVE_RIGHT = 35231;
    static constexpr UINT ID_EDIT_NERVE_POINTS = 2224;
    // Views of DrawNerveCanalOverlay.
    static constexpr int kNerveViewPano = 29, kNerveViewSections = 30, kNerveViewAxial = 31, kNerveViewZcf = 46;

    struct NerveHandle {
        std::int32_t x = 0, y = 0, z = 0;
        BYTE shown = 0;
    };
    static constexpr std::int32_t kNerveHandleReset = -99999;

    std::vector<vx::implant::CanalPoint> m_vecNervePoints;
    std::vector<vx::implant::CanalPoint> m_vecNervePointsUsed;
    BYTE m_bLeftEstimated = 0;
    BYTE m_bRightEstimated = 0;
    BYTE m_bNerveErrorShown = 0;
    BYTE m_bMarkingBlinking = 0;
    CNervecanalMarkInstructions* m_pMarkInstructions = nullptr;
    // Right side first, six handles each.
    std::array<std::array<NerveHandle, 6>, 2> m_aNerveHandles{};
    int m_nSavedAxialThickness = 0;
    double m_dSavedAxialThicknessMm = 0.0;
    BYTE m_bSavedHashMarks = 1;
    // The two estimation workers: [0] the right canal, [1] the left.
    std::array<CWorkerThreadGetNerveCanal*, 2> m_apNerveWorkers{};
    // The extraction the workers run (null: the library's); tests put a stand-in here.
    int (*m_pfnNerveExtract)(CNCEParams*) = nullptr;
    // Per pane list (1 panoramic, 2 Zavrin, 3 axial): the projected canal pixels in the pane's natural image and the
    // display size the pixel list was last built for.
    std::array<std::vector<vx::implant::PixelPoint>, 4> m_aNerveProjected;
    std::array<std::pair<int, int>, 4> m_aNerveOverlaySize{};

    void OnEstimateNerveCanal();
    void OnChangeOverlayIntensity();
    // Starts (true) or stops the blinking of the marking instructions (the main window's menu starts it).
    void BlinkMarkingInstructions(bool on);
    // The main window asks before it closes or opens Setup: while the canal is marked the instructions blink and
    // TRUE says that the screen stays as it is.
    BOOL KeepForNerveMarking();
    // The overlay command (also run once when the screen opens with estimated canals).
    void OnOverlayNerveCanal();
    void ToggleNerveCanalMarking(bool ask);
    void DestroyMarkInstructions();
    void UpdatePanoMarkingAllowed();
    // A right click in marking mode on the axial or panoramic pane (pane ids); FALSE (after a beep) when no point
    // was placed.
    BOOL MarkNervePointOnPane(int paneId, CPoint point);
    // A right click in marking mode on a cross-section cell.
    BOOL MarkNervePointInSection(CvPanOrthos* cell, CPoint client);
    // Appends a point of the unrotated volume (beeps and FALSE outside the volume).
    BOOL AddNervePoint(const double volume[3], bool moveAxialSlice);
    void RemoveLastNervePoint();
    void OnNerveSideButton(int side);
    int EstimateNerveCanal(int side);
    void ConfirmNerveCanal();
    void CancelNerveMarking();
    void BuildNerveCanalPath(bool placeHandles);
    // While marking, the marks over pane `slot` (31 those of the axial slice, 29 and 46 every mark projected) whose
    // image is drawn at `origin` (for 29 where slice 0 would be) and `zoom`.
    void DrawNerveMarks(CDC* dc, int slot, CPoint origin, double zoom);
    // The point of slice `slice`'s Zavrin contour nearest the displayed point `v` and its distance; -1 none.
    int NearestZavrinPoint(int slice, const double v[3], double& distance) const;
    // Rebuilds the canal overlay of one view (29 panoramic, 30 the sections, 31 axial, 46 Zavrin).
    void DrawNerveCanalOverlay(int view);
    // Rebuilds a pane's pixel list when the display it tints changed size (list 1, 2 or 3).
    void FitNerveOverlay(int list);
    // Tints a cell's display (4 bytes per pixel, `width` x `height`: the section image's size or its zoomed copy's)
    // with the canal overlay of the section the cell shows.
    void TintSectionOverlay(int cell, BYTE* display, int width, int height) const;
    // The overlay pixels of cell `cell` at a display of `width` x `height`; empty without an overlay or a section.
    std::vector<vx::implant::OverlayPixel> SectionOverlayPixels(int cell, int width, int height) const;
    // The plane of the section a cell shows, as the canal pixels are placed on it; FALSE without one.
    bool SectionCanalGeometry(const CvPanOrthos* cell, vx::implant::SectionGeometry& g) const;
    BOOL RemoveNerveCanalBoth(bool ask);
    void OnRemoveBoth();
    void OnRemoveLeft();
    void OnRemoveRight();
    // Takes one side (the left when `left`) out of the estimated sets; removing the last side removes both.
    void RemoveNerveCanalSide(bool left);
    void WriteNerveCanalFile();
    // What the nerve canal's file holds for the sets as they are now.
    QByteArray NerveCanalFileBytes() const;
    void ReadNerveCanalFile();
    void OnMarkingBlinkTimer();
    void ResetNerveHandles(int side);
    // Stops both estimation workers and waits for their threads (closing, unloading).
    void StopNerveCanalWorkers();
    // The screen ends: the workers are stopped and waited for, the instructions window goes.
    void CloseNerveCanal();
    void RedrawNervePanes();
    // Removes the estimated sets through the main window (asking first when `ask`); FALSE when the user kept them.
    BOOL ClearNerveCanalPoints(BOOL ask);
    std::function<BOOL(BOOL ask)> m_fnClearNerveCanalPoints;

    // In a study that cannot be saved, only a change by hand marks the work-up changed (see CHandChanges): the main
    // window watches the screen from its opening.
    void WatchHandChanges();

protected:
    BOOL BuildWindow(QWidget* parent) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnClose() override;
    BOOL OnCommand(UINT id, UINT code) override;
    void OnTimer(UINT_PTR id) override;

private:
    void DestroyGrid();
    void ApplyGridCommand(BYTE& flag);
    vx::implant::ImplantStatus CollectStatus() const;
    // The screen's state as its status files would hold it now, and the work-up's mark after they were written.
    QByteArray HandState() const;
    void MarkWorkupWritten();
    CHandChanges m_HandChanges;
    void TakeStatus(const vx::implant::ImplantStatus& status, bool views);
    double ResolveAxialZoom();
    bool WriteStatus(bool zcf);
    void ReadStatus(bool zcf, bool measurementsOnly);
    QString StatusFilePath(bool zcf) const;
    int VoxelsOf(double mm) const;
    void EnsureSliceControls(int paneWidth, int paneHeight, const vx::implant::DrawnImage& image);
    // The rulers of a panoramic pane showing `rows` rows (with `inclusive` the ticks run up to the last row).
    void DrawPanoramicScale(CDC* dc, const CRect& image, int paneHeight, double zoom, int rows, bool inclusive);
    // The two jaws' arch slices as lines across the image whose first row is slice `firstRow`.
    void DrawArchSliceLines(CDC* dc, const CRect& image, double zoom, int sliceMand, int sliceMax, int firstRow);
    // The three slice controls on a panoramic pane's picture drawn at `d`.
    void DrawSliceControls(CDC* dc, int paneWidth, int paneHeight, const vx::implant::DrawnImage& d, double zoom,
                           CPoint pan);
    void DrawAxialOverlays(CDC* dc, int paneWidth);
    // The lines of the sections the cells show over the axial image drawn at `origin` and `zoom`, and the first,
    // centre and last cells' distances (while hash marks are on).
    void DrawSectionTraces(CDC* dc, CPoint origin, double zoom, int paneWidth);
    void ReportOutOfMemory();
    // A filter job that did not end in time: its buffers stay with it until it ends.
    void AbandonFilterJob(CWorkerThreadFilterImage*& job);

    ImplantData m_Data;
    CRect m_HostArea;
    int m_nHostBarHeight = 0;
    // The slice controls as the status file gave them, for controls made after the read.
    vx::implant::SliceControlState m_StoredSection;
    vx::implant::SliceControlState m_StoredAxial;
    vx::implant::LayerControlState m_StoredLayer;
    // The next recompute may take the main window's panoramic image of the jaw.
    bool m_bPanoFromCache = true;
    std::vector<short> m_psPanoSource; // the shown jaw's panoramic image as computed
    int m_nPanoSourceWidth = 0, m_nPanoSourceHeight = 0;
};
