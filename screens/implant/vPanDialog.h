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
#include "screens/implant/model/ImplantLayout.h"
#include "screens/implant/model/ImplantPanes.h"
#include "screens/implant/model/ImplantStatusFile.h"
#include "screens/implant/model/NerveCanal.h"
#include "screens/implant/model/PanoStatusFiles.h"

#include <QImage>

#include <array>
#include <memory>
#include <vector>

class CDC;
class CSliceControl;
class CVolumeRotation;
class CvPanDialog;
class CvPanOrthos;
class CWorkerThreadFilterImage;
class CNervecanalMarkInstructions;
class CNCEParams;
class CWorkerThreadGetNerveCanal;

// The open Implant screen, null while none is open.
extern CvPanDialog* g_pCurrentPanDialog;
// The window that made the open Implant screen (the main window).
extern CWndBase* g_pImplantParent;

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
    // The natural-size picture of pane `slot` (29 or 31), with the overlays when asked.
    QImage RenderPaneForKey(int slot, bool overlays);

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

    int m_nCurveLength = 0;
    int m_nCentrePosition = -1;
    int m_nAxialSlice = 0;
    int m_nZcfSliceMand = -1;
    int m_nZcfSliceMax = -1;
    BYTE m_bStateFromFile = 0;
    int m_nCentrePositionFromFile = 10;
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
    BYTE m_bNerveMarking = 0;
    BYTE m_bNerveEstimated = 0;
    BYTE m_bLeftEstimated = 0;
    BYTE m_bRightEstimated = 0;
    BYTE m_bPanoMarkingAllowed = 0;
    BYTE m_bNerveErrorShown = 0;
    BYTE m_bArchCurveHidden = 0;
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
    // The overlay pixel lists of the cross-section cells, in the cells' image coordinates.
    std::vector<std::vector<vx::implant::OverlayPixel>> m_apNerveOverlaySection;

    void OnEstimateNerveCanal();
    void ToggleNerveCanalMarking(bool ask);
    void UpdateMarkingButtons();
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
    void OnEditNervePoints();
    void BuildNerveCanalPath(bool placeHandles);
    void DrawNerveCanalOverlay(int view);
    // Rebuilds a pane's pixel list when the display it tints changed size (list 1, 2 or 3).
    void FitNerveOverlay(int list);
    // Tints a cell's display (4 bytes per pixel, the cell's image size) with its canal overlay.
    void TintSectionOverlay(int cell, BYTE* display, int width, int height) const;
    BOOL RemoveNerveCanalBoth(bool ask);
    void OnRemoveBoth();
    void OnRemoveLeft();
    void OnRemoveRight();
    void OnOverlayNerveCanal();
    void OnChangeOverlayIntensity();
    void WriteNerveCanalFile();
    void ReadNerveCanalFile();
    void BlinkMarkingInstructions(bool on);
    void OnMarkingBlinkTimer();
    void ResetNerveHandles(int side);
    // Stops both estimation workers and waits for their threads (closing, unloading).
    void StopNerveCanalWorkers();
    // The screen ends: the workers are stopped and waited for, the instructions window goes.
    void CloseNerveCanal();
    void RedrawNervePanes();
    // Calls the functions other parts of the screen own.
    void RotatePoint(double point[3], bool forward);
    BOOL VolumeToPano(double x, double y, double z1, double z2, double record[3], int* index);
    BOOL AxialPointToVolume(CPoint point, double volume[3]);
    BOOL PanoPointToVolume(CPoint image, double volume[3]);
    BOOL ClearNerveCanalPoints(BOOL ask);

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
    // The slot's active HU-statistics rectangles over its image at `origin` and `zoom`; `rowShift` rows are added to
    // the records' rows first.
    void DrawPaneHUStatistics(CDC* dc, int slot, CPoint origin, double zoom, int rowShift);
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
