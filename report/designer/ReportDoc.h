// One page of a report: a document window of the report frame that paints the paper through the page model,
// holds the page's containers, takes the page's clicks, keys and wheel, opens the page popup and carries the page
// settings that templates store. The frame shows one page at a time.
#pragma once

#include "platform/ui/MDIFrame.h"
#include "report/model/ReportContainers.h"
#include "report/model/ReportRecords.h"

class CReportFrame;
class CReportTextWin;
class CReportImageWin;
class CReportMultiImageWin;

class CReportDoc : public CMDIChildWnd {
public:
    CReportDoc(CReportFrame* frame, float paperWidth, float paperHeight, COLORREF paperColour, float left, float top,
               float right, float bottom, COLORREF marginColour, bool marginsVisible, bool portrait);
    CReportDoc();
    ~CReportDoc() override;

    // Creates the page window in the frame's client, sized to the paper at the frame's zoom and centred.
    virtual BOOL CreatePage(const QString& title, DWORD style, const RECT& rect, CReportFrame* frame);

    void ApplyPageSetup(float width, float height, COLORREF paperColour, float left, float top, float right,
                        float bottom, COLORREF marginColour, bool marginsVisible);
    void ApplyGridSettings(double spacing, int style, COLORREF colour, bool visible, bool snap);
    void ApplyZoom(float previousZoom);
    void UpdatePageRecord();

    void DeselectContainers(bool all);
    // The tooltip of a toolbar command, empty for none.
    static QString ToolTipText(UINT id);
    // The page popup's items as built for the current clipboard state.
    void BuildPagePopup(CMenu& menu) const;
    // Draws every container onto a painter at a scale (printing, page images); a container that cannot draw shows
    // "Not enough contiguous memory" and stops the drawing.
    bool DrawContainers(QPainter& painter, double scale);
    // The dotted frame of a container being moved or resized lies over every container, its own window included
    // (the page's painting lies under them): a container calls this at each step of its drag and at its release.
    void UpdateDragFrames();

    // Text containers: Add Text at the popup point (Insert > Text at (200, 200)), the removal by a container's own
    // Delete, and the adoption of pasted copies as child windows.
    CReportTextWin* OnAddText(vx::report::ReportPoint at);
    void RemoveTextContainer(int id);
    // A text container read from a template saved at `templateZoom` (its rectangle scaled by the template scale and
    // the zoom now), rebuilt from its text and font settings.
    CReportTextWin* AddTextContainerFrom(const vx::report::ReportTextRecord& record, float templateZoom);
    void AdoptContainerWindows();
    // The containers' windows stacked as the page prints them: the last of the stacking order on top.
    void ApplyStackingOrder();
    // The selected text container (null when the selection is not one) and the format commands on it; the queries
    // answer 1, 0 or -1 (mixed), 0 without a text container.
    CReportTextWin* SelectedText() const;
    void SetSelectedTextAlign(int alignment);
    void ToggleSelectedTextBold();
    void ToggleSelectedTextItalic();
    void ToggleSelectedTextUnderline();
    void SetSelectedTextColor(COLORREF colour);
    void SetSelectedTextFontName(const QString& face);
    void SetSelectedTextFontSize(int size);
    int GetSelectedTextBold() const;
    int GetSelectedTextItalic() const;
    int GetSelectedTextUnderline() const;
    int GetSelectedTextAlign(int alignment) const;
    COLORREF GetSelectedTextColor() const;
    QString GetSelectedFontName() const;
    int GetSelectedTextFontSize() const;

    vx::report::ReportPageContainers& Containers() { return m_Containers; }
    vx::report::ReportPageMetrics Metrics() const;
    vx::report::ReportPageLook Look() const;
    int GetPageIndex() const { return m_nPageIndex; }
    void SetPageIndex(int index) { m_nPageIndex = index; }
    float GetPageWidthPixels() const { return m_fPageWidth; }
    float GetPageHeightPixels() const { return m_fPageHeight; }
    bool IsRelayout() const { return m_bRelayout; }
    const vx::report::ReportPageRecord& PageRecord() const { return m_PageRecord; }
    vx::report::ReportPoint PopupPoint() const { return m_ptPopup; }
    // How often the page was painted (the start-up screenshot waits for the first).
    static int PaintCount();

    // Image elements: Add Image at a point (its properties dialog first; null when cancelled or when its picture
    // cannot be had), the removal by an element's own Delete, an element read from a template, the adoption of pasted
    // copies.
    CReportImageWin* OnAddImage(vx::report::ReportPoint at);
    void RemoveImageContainer(int id);
    CReportImageWin* OpenImageContainer(const vx::report::ReportImageProps& record, float templateZoom);
    void AdoptImageWindows();

    // Multi-image containers (ReportDocMultiImage.cpp): a range of pictures (its rows beyond the page continue on
    // new pages), the screen's visible cross-sections or condyle slices, one read from a template, the removal by a
    // container's own Delete, the adoption of pasted copies, and the marker of a selected cell on the image elements.
    // A container to replace (`replaceId` >= 0) is deleted first. Null when nothing was placed on this page.
    CReportMultiImageWin* AddMultiImageRange(vx::report::ReportPoint at, float first, float last, int perRow, int view,
                                             int window, int level, bool overlays, bool lifeSize, int anchor,
                                             int ruler, double spacing, bool side, int replaceId);
    CReportMultiImageWin* AddMultiImageCurrent(vx::report::ReportPoint at, int window, int level, bool overlays,
                                               bool lifeSize, int anchor, int ruler, bool side, int replaceId);
    // `storedAxes`: the template's slices less one, columns and rows (the MPR ranges are re-validated against them).
    CReportMultiImageWin* ReadMultiImageContainer(const vx::report::ReportMultiImageRecord& record,
                                                  const int storedAxes[3]);
    void RemoveMultiImageContainer(int id);
    void AdoptMultiImageWindows();
    void SetImageMarker(int position, int view);
    // The page's free width and height: its size less the margins, in page pixels at the zoom now.
    double FreeWidthPixels() const;
    double FreeHeightPixels() const;
    // Puts a made container on the page: drops the selection, creates the window, appends it, fits it inside the
    // margins and stores its inch geometry.
    CReportMultiImageWin* PlaceMultiImage(std::unique_ptr<CReportMultiImageWin> container);

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(UINT id, UINT code) override;
    void paintEvent(QPaintEvent* e) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnRButtonDown(UINT flags, CPoint point) override;
    void OnRButtonUp(UINT flags, CPoint point) override;
    void OnLButtonDblClk(UINT flags, CPoint point) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint screenPoint) override;
    void OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    void ShowPagePopupMenu(CPoint point);
    void OnDeletePage();
    void RecalcPageSize();
    void MoveToCentre();

public:
    int m_nPageIndex = 0;
    CReportFrame* m_pFrame = nullptr;
    vx::report::ReportPageContainers m_Containers;
    vx::report::ReportPoint m_ptPopup{200, 200};
    COLORREF m_crMargin = 0;
    bool m_bMarginsVisible = true;
    COLORREF m_crGrid = 0xC0C0C0;
    double m_dGridSpacing = 0.0;
    int m_nGridStyle = 1;
    bool m_bGridVisible = false;
    bool m_bSnapToGrid = false;
    bool m_bRelayout = false;
    int m_nSideRangeLast = 0;
    int m_nSideRangeFirst = 0;
    vx::report::ReportPageRecord m_PageRecord;
    int m_nMprFirst[3] = {0, 0, 0};
    int m_nMprLast[3] = {0, 0, 0};
    double m_dMprSpacing[3] = {2.0, 2.0, 2.0};
    vx::report::ReportPaper m_Paper;
    int m_nScreenDpi = 96;
    COLORREF m_crPaper = 0xFFFFFF;
    float m_fPageWidth = 0;
    float m_fPageHeight = 0;
    int m_nRangeFirst = 0;
    int m_nRangeLast = 0;
    bool m_bPortrait = true;
    bool m_bCustomPaper = false;
    // Set while the page is drawn for a printer or into a page picture.
    bool m_bPrinting = false;
    bool m_bExporting = false;

private:
    // The see-through layer on top of the page's children that draws the drag frames; made at the first drag.
    QWidget* m_pDragFrames = nullptr;
};

// The zoom factor of the designer (zoom percent / 100); pages and containers read it.
extern float ReportZoomFactor;
// The handle size of containers, in pixels.
extern int ReportHandleSize;
// The scale of pixel coordinates read from a template (screen dpi / the template's dpi).
extern float ReportTemplateScale;
