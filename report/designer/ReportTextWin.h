// A text container on a report page: a window that paints its background, border and handles, holds an editor
// over the text's document inside its border, and is moved and resized by its border strips and handles (the page
// holds the mouse while it is dragged). The text, its formats and its variables are the model's ReportTextBody.
#pragma once

#include "report/model/ReportContainers.h"
#include "report/model/ReportRecords.h"
#include "report/model/ReportText.h"

#include <QTextEdit>
#include <QWidget>

class CReportDoc;
class CReportTextPropSheet;

namespace vx::report {
// Modes: editing the text, moving or resizing the container, inactive.
enum ContainerMode : int { kModeEditing = 1, kModeMoving = 2, kModeInactive = 3 };
}  // namespace vx::report

class CReportTextWin : public QWidget, public vx::report::IReportContainer {
public:
    // `rect` in zoomed page pixels; a container the user adds (or a pasted copy) takes its defaults.
    CReportTextWin(CReportDoc* page, int id, const vx::report::ReportRect& rect, bool addedByUser);
    ~CReportTextWin() override;

    // The container's settings as a template or snapshot holds them.
    vx::report::ReportTextProperties m_Props;
    vx::report::ReportTextFont m_Font;
    vx::report::ReportTextBody& Body() { return m_Body; }
    QTextEdit* Editor() const { return m_pEdit; }
    CReportDoc* Page() const { return m_pPage; }
    void SetPage(CReportDoc* page);

    // The whole text in the container's font; a container in variable mode composes its text first.
    void ApplyTextFormat(const QString& text);
    void ComposeVariableText();
    // Selects the whole variable that holds the editor's selection (a container in variable mode).
    void SelectWholeVariable();
    // The rich text: taken from the document, or put back into it.
    QByteArray GetRtf() const { return m_Body.Rtf(); }
    void SetRtf(const QByteArray& rtf);
    void SyncTextToRecord();
    // The container as a template stores it (values of a variable container marked with "$" in the rich text),
    // and a container read from a template rebuilt from its text and font settings.
    vx::report::ReportTextRecord ToRecord();
    void RebuildFromRecord(const vx::report::ReportTextRecord& record);
    void SaveUndoState(int action);
    void SetMode(int mode);
    int Mode() const { return m_nMode; }
    double WidthIn() const { return m_dWidthIn; }
    double HeightIn() const { return m_dHeightIn; }
    double LeftIn() const { return m_dLeftIn; }
    double TopIn() const { return m_dTopIn; }

    // Dragging through the page: the page forwards the mouse in page pixels while it holds the capture.
    void DragTo(QPoint pagePoint);
    void EndDrag();
    bool IsDragging() const override { return m_bMoving || m_bResizing; }
    QRect DragRect() const { return m_rcDrag; }
    std::optional<vx::report::ReportRect> DragFrame() const override
    {
        if (!IsDragging() || m_rcDrag.isNull())
            return std::nullopt;
        return vx::report::ReportRect{m_rcDrag.left(), m_rcDrag.top(), m_rcDrag.left() + m_rcDrag.width(),
                                      m_rcDrag.top() + m_rcDrag.height()};
    }

    // The property sheet: for a new container (false when the user cancels it: no container), and Show Properties.
    bool OpenNewSheet();
    void OnProperties();
    bool m_bSelectionOnly = false;   // the sheet edits a non-empty selection

    void OnDeleteContainer();
    void OnCopyContainer();
    void CutContainer();

    // IReportContainer
    void ApplyRect(const vx::report::ReportRect& rect) override;
    void Select(bool selected) override;
    void ApplyZoom(float previousZoom, float zoom) override;
    void Snap() override;
    bool Draw(QPainter& painter, double scale) override;
    void OnDelete() override;
    void SetShown(bool shown) override;
    std::unique_ptr<vx::report::IReportContainer> MakePasteCopy(int newId, vx::report::ReportPoint at) const override;
    vx::report::ReportPoint PasteOrigin() const override;
    vx::report::ReportPoint PastePoint(vx::report::ReportPoint point, float zoomPercent) const override;

    // Which handle (1, 2, 3, 4, 12, 23, 34, 41) or grip (12 left/top, 34 right/bottom) lies under a point of the
    // container; 0 for neither.
    int HitHandle(QPoint p) const;
    int HitGrip(QPoint p) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    void UpdateInches();
    bool SnapToGrid(vx::report::ReportRect& r) const;
    vx::report::ReportRect Bounds() const;
    void MarkModified();
    void Activate();
    void ShowContextMenu(QPoint globalPoint);
    void FillSheet(CReportTextPropSheet& sheet);
    void TakeBorderAndLocation(const CReportTextPropSheet& sheet);

    CReportDoc* m_pPage = nullptr;
    QTextEdit* m_pEdit = nullptr;
    vx::report::ReportTextBody m_Body;
    int m_nMode = vx::report::kModeEditing;
    bool m_bMoving = false;
    bool m_bResizing = false;
    int m_nGrip = 0;
    int m_nHandle = 0;
    QPoint m_ptAnchor;
    QRect m_rcDrag;
    bool m_bLoaded = false;
    // Base (zoom 1) position and size in page pixels, and in inches.
    float m_fBaseLeft = 0, m_fBaseTop = 0, m_fBaseWidth = 0, m_fBaseHeight = 0;
    double m_dWidthIn = 0, m_dHeightIn = 0, m_dLeftIn = 0, m_dTopIn = 0;
    float m_fZoom = 1.0f;   // the zoom the document's sizes stand at
};
