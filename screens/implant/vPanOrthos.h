// One cell of the Implant screen's cross-section grid: a child window of the screen that shows one cross-section
// record. It computes its record's image through the section worker, filters and zooms it, converts it to display
// pixels with the cross-sections' window/level and composes its picture off-screen (frame, front edge, labels, slice
// lines); the pan, window/level and zoom drags change what all cells share. A cell without a record shows black and
// ignores the mouse.
#pragma once

#include "platform/ui/Wnd.h"

#include <QImage>

struct struCrossSection;
class CvPanDialog;
class CWorkerThreadCreateOrtho;
class CWorkerThreadFilterImage;
class CWorkerThreadFilterZoom;

class CvPanOrthos : public CWnd {
public:
    static constexpr UINT IDD = 5471;
    static constexpr UINT IDR_SECTION_MENU = 5593;
    // Holds a single click back until the double-click time has passed.
    static constexpr UINT_PTR TIMER_SINGLE_CLICK = 9999;
    static constexpr UINT CLICK_REPLAY_TIMEOUT_MS = 100;
    static constexpr double kMinZoom = 0.25;
    static constexpr double kMaxZoom = 3.5;

    // Drag modes of the cell.
    enum : int { DRAG_NONE = 0, DRAG_WINDOW_LEVEL = 4, DRAG_PAN = 14, DRAG_ZOOM = 15, DRAG_MEASURE = 22 };

    CvPanOrthos(QWidget* parent, int index);
    ~CvPanOrthos() override;

    // The main window's two arch slices and the cell's index in the grid.
    void SetArchSlices(int mandible, int maxilla);
    int Index() const { return m_nCell; }
    CvPanDialog* Screen() const;

    // Gives the cell its record (null: an empty cell showing section `index`, which lies outside the set).
    void AssignSection(struCrossSection* section, int index, int width = 0, int height = 0, int mode = 0, int jaw = 0,
                       int slot = 30);

    void ComputeImage(bool force);
    void FilterAndZoom();
    void ZoomImage();
    void Refresh();
    void UpdateDisplay();
    void ConvertToDisplay();
    void ConvertZoomedToDisplay();
    // The native-size display of the record (for pictures by image key); FALSE without a computed record.
    bool ApplyWindowLevel();
    // Composes the cell's picture at its client size and shows it.
    QImage OnPaint();
    // The section's zoomed picture at `zoom` with the pair (`window`, `level`), made as the cell makes its own (zoom
    // and filter, window/level, the canal's tint at that size); the cell is not changed. Null without a computed
    // record or the memory.
    QImage RenderSectionForKey(double zoom, short window, short level) const;
    // The size of that picture, without making it; empty when it would be null.
    QSize SectionKeySize(double zoom) const;
    // The window/level of the cross-sections for this cell's display mode and jaw.
    bool WindowLevel(short& window, short& level) const;
    const QImage& Picture() const { return m_picture; }

    double GetZoom() const;
    int GetVerticalOffset() const;
    CPoint WindowToImage(CPoint client) const;
    CPoint ImageToWindow(int x, int y) const;
    // The volume point under a client point; FALSE (x = -1) without a record or normal table.
    bool ImageToVolume(CPoint client, double out[3]) const;
    // The image pixel of a volume point on this cell's section; FALSE without a record or normal table.
    bool VolumeToImage(const double point[3], double& x, double& y) const;

    // The pan, window/level or zoom third of the client area a point lies in (0, 1, 2).
    int ZoneAt(CPoint client) const;

    int m_nSection = -1;
    int m_nCell = 0;
    int m_nProjection = 0;
    int m_nDragMode = DRAG_NONE;
    short m_sDragWindow = 0;
    short m_sDragLevel = 0;
    BYTE m_bEnlarged = 0;
    BYTE m_bNeedsRepaint = 0;
    BYTE m_bPaintAllowed = 1;
    CRect m_rcBeforeEnlarging;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nZoomedWidth = 0;
    int m_nZoomedHeight = 0;
    int m_nArchSliceMand = -1;
    int m_nArchSliceMax = -1;
    int m_nJaw = 0;
    int m_nViewSlot = 30;
    struCrossSection* m_pSection = nullptr;
    CWorkerThreadFilterZoom* m_pZoomThread = nullptr;
    CWorkerThreadCreateOrtho* m_pOrthoThread = nullptr;
    CWorkerThreadFilterImage* m_pFilterThread = nullptr;
    BYTE m_bComputing = 0;
    BYTE m_bRightOfFront = 0;
    float m_fDistance = 0.0f;
    CRect m_rcImage;
    int m_nSelectedDistance = -1;
    int m_nSelectedHU = -1;
    // The held single click: pending, released meanwhile, being replayed; its point, key flags and record, and where
    // the pointer went while it was held (its last point, the release point once released).
    BYTE m_bClickPending = 0;
    BYTE m_bClickReleased = 0;
    BYTE m_bReplaying = 0;
    CPoint m_ptClick;
    CPoint m_ptClickLast;
    UINT m_nClickFlags = 0;
    const struCrossSection* m_pClickSection = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnLButtonDblClk(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnTimer(UINT_PTR id) override;
    void OnContextMenu(CWndRef wnd, CPoint screenPoint) override;
    BOOL OnCommand(UINT id, UINT code) override;

private:
    // The press the held click stands for.
    void Press(UINT flags, CPoint point);
    bool IsCentreCell() const;
    // Scales of the window/level drag: pixels per window and level unit.
    double WindowScale() const;
    double LevelScale() const;
    // The cross-sections' window and level in the main window's readout.
    void ShowWindowLevel() const;
    // Sizes the record's zoomed buffers (the image filled with `fill`) at zw x zh, notes the size in the cell and the
    // screen, and points the filter or zoom job from the record's image into them; false (buffers emptied) when memory
    // runs out.
    template <class Job>
    bool PrepareZoomJob(Job& job, int zw, int zh, short fill);

    QImage m_picture;
    CPoint m_ptDragStart;
    double m_dDragZoom = 1.0;
    int m_nDragPanX = 0;
    int m_nDragPanY = 0;
};
