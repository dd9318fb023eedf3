// An image element on a report page: a window that shows one picture (a view of the screen the report was opened
// from, or a BMP or JPEG file), fitted into its frame or at true size cropped at an anchor, with millimetre rulers,
// moved and resized by the mouse and the arrow keys, with its context menu and properties dialog. Its picture,
// geometry rules and drawing are the model's (report/model/ReportImage.h); painting and rendering share one drawing.
#pragma once

#include "report/model/ReportContainers.h"
#include "report/model/ReportImage.h"
#include "report/model/ReportOverlays.h"
#include "report/model/ReportRangeSelect.h"
#include "report/model/ReportRecords.h"
#include "report/model/ReportTmjOverlays.h"

#include <QWidget>

#include <memory>
#include <optional>

class CReportDoc;
class CReportImagePropDlg;

// The source of the elements' pictures: the main window's, or one a test puts in its place (null: the main window's).
vx::report::IReportPictureSource& ReportPictureSource();
void SetReportPictureSource(vx::report::IReportPictureSource* source);

class CReportImageWin : public QWidget, public vx::report::IReportContainer {
public:
    // `pagePixels`: a rectangle in page pixels (Add Image, paste); otherwise template coordinates, scaled by the
    // template scale and the zoom now over `templateZoom` (the template's zoom percent / 100).
    CReportImageWin(CReportDoc* page, float left, float top, float right, float bottom, int id, float templateZoom,
                    bool pagePixels);
    ~CReportImageWin() override;

    // The window's creation: fetches or loads the picture and sizes the frame; false when a file picture cannot be
    // loaded (the caller then drops the element).
    bool Create(CReportDoc* page);

    // The picture of the element's kind from the screens, by key.
    void GetScreenImage(int screenCode, int kind);
    // A BMP or JPEG file into the picture, the frame sized to it; false (after its message) when it cannot be read.
    bool LoadImageFile(const QString& path);
    // Reads a picture file, saying why when it cannot; the element is left alone.
    bool ReadImageFile(const QString& path, vx::report::ReportPicture& picture);
    // Shows a picture read from a file, fitted as a file picture is.
    void TakeFilePicture(vx::report::ReportPicture&& picture);
    void Refresh() override;
    // A template's screen picture: fetched at 1.0 for its base width, then at true size or fitted into the frame.
    void RebuildScreenPicture();
    void ApplyRect(const vx::report::ReportRect& rect) override;
    void ApplyZoom(float previousZoom, float zoom) override;
    void Select(bool selected) override;
    void SetSelected(int flag);
    void SaveUndoState(int operation);
    // For print and export: the picture and rulers at a scale onto the target, never handles or strokes.
    bool Draw(QPainter& painter, double scale) override;
    bool Render(QPainter& painter, double scale) { return Draw(painter, scale); }
    void OnDelete() override;
    void SetShown(bool shown) override;
    bool IsDragging() const override { return m_bButtonDown; }
    std::optional<vx::report::ReportRect> DragFrame() const override
    {
        return m_bButtonDown && m_bMoved ? std::optional(m_rcWindow) : std::nullopt;
    }
    int ImageKind() const override { return m_props.m_nImageKind; }
    void SetMarker(int position) override;
    std::unique_ptr<vx::report::IReportContainer> MakePasteCopy(int newId, vx::report::ReportPoint at) const override;

    // Commands of the context menu, keys and double click.
    void OnCopy();
    void OnCut();
    void OnDeleteContainer();
    void OnProperties();
    // What the properties dialog's OK hands back, applied to the element.
    void ApplyProperties(const CReportImagePropDlg& dlg);
    // The stroke store's settings (35131): opens the Sketch Settings dialog when it is there.
    void OnSketchSettings();
    // The menu's items for the report's screen and this element's kind (id 0 for a separator).
    std::vector<std::pair<UINT, UINT>> MenuItems() const;

    // The element as a template stores it: its properties with the frame's rectangle and the picture's visible part
    // in page pixels at the zoom now.
    vx::report::ReportImageProps ToRecord() const;

    // The element as the drawing sees it.
    vx::report::ReportImageView View() const;
    vx::report::ReportRulerList Rulers(const QRect& rect, double zoom, double deviceDpi, bool printing) const;
    // The overlay of the report's screen over the element drawn at `rect` (empty for files and screens without one).
    vx::report::ReportOverlayList Overlays(const QRect& rect, double zoom, double deviceDpi, bool printing) const;

    // Range selection (35149): armed by the menu, the next two clicks (or a press and a release elsewhere on the MPR
    // views) pick the range; the page and its range marks follow.
    void OnSelectRange();
    bool RangeArmed() const { return m_bRangeArmed; }
    // The geometry the clicks are read against, on the element as it is painted now.
    std::optional<vx::report::ImplantRangeGeometry> ImplantRangeGeometryNow() const;
    std::optional<vx::report::MprRangeGeometry> MprRangeGeometryNow() const;

    CReportDoc* Page() const { return m_pPage; }
    void SetPage(CReportDoc* page);

    vx::report::ReportImageProps m_props;
    std::unique_ptr<vx::report::ReportPicture> m_pPicture;
    CReportImagePropDlg* m_pPropDlg = nullptr;
    bool m_bMoved = false, m_bButtonDown = false;
    QPoint m_ptDragLast;
    vx::report::ReportRect m_rcWindow;
    vx::report::ReportRect m_rcClip;
    bool m_bPosFromPage = false;
    QPoint m_ptMouse;
    bool m_bPagePixels = false;
    bool m_bFromFile = false;
    bool m_bCrossSection = false;
    float m_fSectionPos = float(vx::report::kNoImageMarker);
    // An Implant cross-section's position value as the screen shows it (mm).
    float m_fSectionValue = 0.0f;
    bool m_bRangeArmed = false, m_bRangeFirst = false;
    QRect m_rcRange;   // first click (left, top), second click (right, bottom)
    int m_nSectionIndex = 0;
    float m_fX = 0, m_fY = 0, m_fWidth = 0, m_fHeight = 0;
    float m_fX100 = 0, m_fY100 = 0, m_fWidth100 = 0, m_fHeight100 = 0;
    int m_nPicWidth = 0, m_nPicHeight = 0;
    bool m_bOverHandle = false, m_bResizing = false;
    int m_nHandle = 0;
    float m_fAspect = 1.0f;
    float m_fCreateZoom = 1.0f;
    bool m_bOutOfBounds = false;
    bool m_bPasted = false;
    vx::report::ReportSketchStore m_Sketches;
    bool m_bViewTrueWidth = false;
    double m_dXInch = 0, m_dYInch = 0, m_dWidthInch = 0, m_dHeightInch = 0;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    CReportDoc* m_pPage = nullptr;
    int ScreenCode() const;
    int FrameDpi() const;
    int HandleSize() const;
    int Sections() const;
    vx::report::ImageBounds Bounds() const;
    void MarkModified();
    // The frame takes the picture's size (position kept).
    void TakePictureSize();
    void SetPicture(vx::report::ReportPicture picture);
    void FetchAt(float scale);
    // The picture's width and height at render scale 1: told by the source without a render when it can, else
    // rendered (the element holds that picture until its next fetch); nothing when no picture could be had.
    std::optional<vx::report::ReportSize> BaseSize();
    void SizeForNewScreenPicture();
    void Relayout();
    void UpdateInchesFromPixels(bool position, bool size);
    void SelectInPage();
    void DragStep();

    // ---- the TMJ and MPR screens' overlays (ReportImageWinScreens.cpp) ----
public:
    // Drawn after the rulers by painting and by print and export: `in` is the element on the device.
    void DrawScreenOverlays(QPainter& painter, const vx::report::ReportRulerInputs& in) const;
    // The lines and texts those overlays draw (empty for other screens, files and without a launcher).
    vx::report::ScreenOverlayList ScreenOverlays(const vx::report::ReportRulerInputs& in) const;
    // The one drawing of painting and rendering: picture, ruler, overlay.
    bool DrawElement(QPainter& painter, const QRect& rect, double zoom, double deviceDpi, bool printing);
    vx::report::OverlayPlacement Placement(const QRect& rect, double zoom, double deviceDpi, bool printing) const;
    vx::report::ImplantOverlayInputs ImplantInputs() const;
    double PictureZoom() const;
    // A cross-section element painted on screen marks its section in the page's axial and panoramic elements.
    void MarkShownSection();
    bool RangeClick(QPoint p, bool release);
    void SelectRange();
};
