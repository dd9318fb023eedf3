// The slice indicator the MPR, Implant, TMJ and 2D screens draw on a view: where another view's slice or slab lies,
// with a handle (the marker strip with ticks and grips) the user drags. It is a drawing object, not a window: the
// owner draws it from its paint routine after the image (and again while rendering the view for an image key), hit
// tests the grip points it records, moves it by changing its position, scale and geometry, and opens its display-mode
// menu ("Show as MIP" / "Show as Radiograph") through OnContextMenu.
//
// Kinds: 1 the slice is a vertical line and the marker moves horizontally; 2 the slice is a horizontal line and the
// marker moves vertically; 3 the marker alone, turned by -45 degrees about its centre and shifted horizontally.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/Geometry.h"

#include <QString>

class CDC;
class CWnd;
class CWndBase;

// (x, y) turned about `centre` by `degrees`, each coordinate moved by the truncated turned offset.
CPoint RotatePointDegrees(int x, int y, CPoint centre, double degrees);

class CSliceControl {
public:
    static constexpr UINT IDR_DISPLAY_MODE_MENU = 5600;
    static constexpr UINT ID_SHOW_AS_MIP = 35245;
    static constexpr UINT ID_SHOW_AS_RADIOGRAPH = 35246;
    // The Implant screen's panoramic pane (whose menus go to the screen).
    static constexpr int IDC_IMPLANT_PANO_PANE = 5419;

    // `voxelSize` is the study's voxel size in mm (the pixel sizes are the millimetres divided by it).
    CSliceControl(CWndBase* owner, int markerLeft, int markerTop, int markerRight, int markerBottom, int kind,
                  int position, double thicknessMm, double spacingMm, int ticks, BYTE hideBand, int viewLeft,
                  int viewTop, int viewRight, int viewBottom, BYTE onPanoramicPane, BYTE slabEdges, double scale,
                  BYTE secondCircle, COLORREF lineColour, int offsetX, int offsetY, BYTE noLine, int firstIndex,
                  double voxelSize);
    virtual ~CSliceControl();

    void SetScale(double scale) { m_dScale = scale; }
    void SetGeometry(double scale, int viewLeft, int viewTop, int viewRight, int viewBottom, int offsetX, int offsetY);
    void SetLayout(double scale, int markerLeft, int markerTop, int markerRight, int markerBottom, int viewLeft,
                   int viewTop, int viewRight, int viewBottom, int offsetX, int offsetY);
    // The display-mode menu at m_ptClick, owned by the owner's first ancestor that is not a child window; its
    // command goes there.
    void OnContextMenu();
    void Draw(CDC* dc);

    CPoint m_ptClick;
    int m_nKind = 0;
    COLORREF m_crActive = 0xFF0000;
    COLORREF m_crNormal = 0x00FFFF;
    COLORREF m_crLines = 0;
    BYTE m_bHideBand = 0;
    CWndBase* m_pOwner = nullptr;
    int m_nPosition = 0;
    int m_nSpacingPixels = 0;
    int m_nThicknessPixels = 0;
    int m_nTicks = 0;
    BYTE m_bShowLabels = 0;
    BYTE m_bMenuOpen = 0;
    BYTE m_bHighlight = 0;
    BYTE m_bNoCentre = 0;
    double m_dThickness = 0.0;
    double m_dSpacing = 0.0;
    double m_dScale = 1.0;
    BYTE m_bHalfSpacingShift = 0;
    CPoint m_ptBarGrip;
    CPoint m_ptArrowGrip;
    CPoint m_ptCentreGrip;
    int m_anLines[6] = {};
    CRect m_rcView;
    CRect m_rcMarker;
    int m_nDisplayMode = 0; // 0 MIP, 1 radiograph
    int m_nJaw = 0;         // kept by the owner with the display mode
    int m_nViewSlot = 0;
    BYTE m_bOnPanoramicPane = 0;
    int m_nOwnerIndex = -1;
    BYTE m_bThicknessOnly = 0;
    BYTE m_bSlabEdges = 0;
    BYTE m_bSecondCircle = 0;
    BYTE m_bNoLine = 0;
    int m_nFirstIndex = 0;
    CPoint m_ptSecondCircle;
    int m_nOffsetX = 0;
    int m_nOffsetY = 0;
    BYTE m_bShowMarker = 1;
    // The study's voxel size the pixel sizes were taken with.
    double m_dVoxelSize = 0.0;

private:
    void DrawVertical(CDC* dc);
    void DrawHorizontal(CDC* dc);
    void DrawTurned(CDC* dc);
    // The tick step and the grip size of the marker M.
    double TickStep(const CRect& m) const;
    int GripSize(const CRect& m, double step) const;
    QString ThicknessText() const;
    QString SpacingText() const;
};
