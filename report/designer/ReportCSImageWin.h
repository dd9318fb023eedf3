// One cell of a multi-image container: a borderless child window that paints its picture (life size at the
// container's anchor, or fitted) with the selection frame, its labels and rulers through the model's cell drawing,
// draws itself the same way for printing, and hands every click to its container.
#pragma once

#include "report/model/ReportImage.h"
#include "report/model/ReportRecords.h"

#include <QWidget>

class CReportMultiImageWin;

class CReportCSImageWin : public QWidget {
public:
    // `pagePixels`: the rectangle is in page pixels; otherwise in template units (scaled by the template scale).
    CReportCSImageWin(const vx::report::ReportPicture* picture, int left, int top, int right, int bottom, int index,
                      float number, bool pagePixels);

    bool Create(CReportMultiImageWin* container);
    // Takes width, height and bytes per pixel from the picture record and repaints.
    void RefreshPicture();
    void ToggleSelectForPrint() { m_bPrint = !m_bPrint; }
    // Draws the cell at `place` (the container's cell rectangle it takes) onto a painter at a scale.
    void DrawForPrint(QPainter& painter, double scale, const vx::report::ReportRect& place) const;
    // Moves the window to m_fLeft, m_fTop, m_fWidth x m_fHeight.
    void Place();

    CReportMultiImageWin* m_pContainer = nullptr;
    const vx::report::ReportPicture* m_pPicture = nullptr;
    int m_nPicWidth = 0, m_nPicHeight = 0, m_nPicBytesPerPixel = 4;
    float m_fWidth = 0, m_fHeight = 0, m_fLeft = 0, m_fTop = 0;
    float m_fAspect = 1.0f;
    vx::report::ReportRect m_rcCell;
    vx::report::ReportRect m_rcClip;
    int m_nIndex = 0;
    float m_fNumber = 0;
    double m_dBaseWidth = 0, m_dBaseHeight = 0;
    bool m_bPrint = true;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void Forward(QMouseEvent* e);
};
