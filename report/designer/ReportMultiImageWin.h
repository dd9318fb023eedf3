// A multi-image container on a report page: a grid of cells showing a range of the Implant screen's cross-sections,
// its visible ones, TMJ condyle slices or MPR slices. It fetches the pictures by key and keeps private copies, lays
// its cells out, is moved, resized and keyed like the other containers, has its popup and properties, draws its
// printed cells closed up, and is stored in templates. The grid's arithmetic and the cells' drawing are the model's
// (report/model/ReportMultiImage.h).
#pragma once

#include "report/model/ReportContainers.h"
#include "report/model/ReportImage.h"
#include "report/model/ReportMultiImage.h"
#include "report/model/ReportRecords.h"

#include <QEvent>
#include <QWidget>

#include <memory>
#include <vector>

class CReportDoc;
class CReportCSImageWin;
class CReportImagePropDlg;

class CReportMultiImageWin : public QWidget, public vx::report::IReportContainer {
public:
    // `isNew`: built by the designer (the rectangle in page pixels); otherwise read from a template (scaled by the
    // template scale).
    CReportMultiImageWin(CReportDoc* page, const vx::report::ReportRect& rect, int id, int rows, int columns,
                         bool isNew);
    ~CReportMultiImageWin() override;

    // The window on its page: a new container builds its cells, a template's creates the cells it read.
    bool Create(CReportDoc* page);
    CReportDoc* Page() const { return m_pPage; }

    // ---- geometry ----
    void SetRect(const vx::report::ReportRect& rect);
    void ApplyRect(const vx::report::ReportRect& rect) override { SetRect(rect); }
    void ApplyZoom(float previousZoom, float zoom) override;
    void Select(bool selected) override { SetHandlesVisible(selected); }
    void SetHandlesVisible(bool show);
    void ShowHandles(bool show);
    void SnapToGrid();
    void BuildCells();
    void LayoutCells();
    void CreateCellsFromTemplate(const std::vector<vx::report::ReportCellRecord>& cells);

    // ---- drawing ----
    bool Draw(QPainter& painter, double scale) override { return DrawToDC(painter, scale); }
    bool DrawToDC(QPainter& painter, double scale);
    void SetShown(bool shown) override;
    bool IsDragging() const override { return m_bButtonDown; }
    std::optional<vx::report::ReportRect> DragFrame() const override
    {
        return m_bButtonDown && m_bMoved ? std::optional(m_rcDrag) : std::nullopt;
    }

    // ---- pictures ----
    void FetchPicturesFollowing(int screenCode, bool side);
    void FetchImplantPictures();
    void FetchTmjPictures();
    void FetchMprPictures();
    void RefetchPictures();
    void UpdateCells();
    void Refresh() override;
    void CopyPicturesFrom(const CReportMultiImageWin& source);
    // The key of a cell's picture.
    QString KeyFor(char16_t screenLetter, char16_t viewLetter, int index) const;

    // ---- cells, commands and menu ----
    void SelectCell(int index);
    int SelectedCell() const { return m_nSelectedCell; }
    void SetSelectedCell(int index) { m_nSelectedCell = index; }
    std::vector<CReportCSImageWin*>& Cells() { return m_Cells; }
    int CellCount() const { return static_cast<int>(m_Cells.size()); }
    void OnSelectToPrint();
    void OnCopy();
    void OnCut();
    void OnDeleteContainer();
    void OnProperties();
    void ApplyProperties(const CReportImagePropDlg& dlg);
    std::vector<std::pair<UINT, UINT>> MenuItems() const;
    void ShowPopupMenu(QPoint globalPos);
    // A cell's forwarded mouse message, at a point in the container's client area.
    void CellMouse(QEvent::Type type, Qt::MouseButton button, QPoint point);
    std::unique_ptr<vx::report::IReportContainer> MakePasteCopy(int newId, vx::report::ReportPoint at) const override;

    // The container as a template stores it.
    vx::report::ReportMultiImageRecord ToRecord() const;
    int ScreenCode() const;
    int FrameDpi() const;
    // The marker view of this container's cells: TMJ 1 with the side on, else 2; other screens its MPR view.
    int MarkerView() const;
    void SetPage(CReportDoc* page);

    vx::report::MultiImagePropertiesBlock m_Props;
    std::vector<vx::report::ReportPicture> m_Pictures;
    int m_nRows = 1, m_nColumns = 1;
    float m_fAspect = 1.0f;
    float m_fWidth = 0, m_fHeight = 0, m_fLeft = 0, m_fTop = 0;
    float m_fLeft100 = 0, m_fTop100 = 0;
    vx::report::ReportRect m_rcContainer;
    vx::report::ReportRect m_rcDrag;
    bool m_bNew = true;
    double m_dCellWidth = 10, m_dCellHeight = 10;
    bool m_bPicturesFollowZoom = false;
    bool m_bHandlesShown = true;
    double m_dXInch = 0, m_dYInch = 0, m_dWidthInch = 0, m_dHeightInch = 0;
    // The template's cells, until the window creates them.
    std::vector<vx::report::ReportCellRecord> m_TemplateCells;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FreeCells();
    // Copy Container and Ctrl+X: this container becomes the clipboard's.
    void ToClipboard(bool cut);
    void AddCell(int index, const QRect& rect, bool pagePixels);
    float CellNumber(int index) const;
    void RebindCells();
    void Relayout();
    void UpdateInches(bool position, bool size);
    void SetMarkerFromCell();
    void Press(QPoint point);
    void Move(QPoint point);
    void Release();
    vx::report::ImageBounds Bounds() const;
    // Renders a key into the picture of a cell (a failed render gives an empty picture: the cell stays black).
    void Render(int cell, const QString& key);

    CReportDoc* m_pPage = nullptr;
    std::vector<CReportCSImageWin*> m_Cells;
    int m_nSelectedCell = 0;
    bool m_bMoved = false, m_bButtonDown = false, m_bResizing = false, m_bOutOfBounds = false;
    int m_nHandle = 0;
    QPoint m_ptLast, m_ptMouse;
};
