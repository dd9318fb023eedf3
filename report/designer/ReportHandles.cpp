/*
 * Paints the squares that the image model lays out and maps a handle code to a mouse cursor.
 */
#include "report/designer/ReportHandles.h"

#include "report/model/ReportImage.h"

#include <QPainter>

void DrawImageHandles(QPainter& painter, int w, int h, int s)
{
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    // A one-pixel pen makes drawRect cover one pixel more than the rectangle in both directions,
    // so a 7-pixel square is passed as 6 to come out as 7.
    for (const QRect& r : vx::report::ImageHandleSquares(w, h, s))
        painter.drawRect(r.adjusted(0, 0, -1, -1));
}

Qt::CursorShape ImageHandleCursor(int handle)
{
    switch (handle) {
    case 1:
    case 3: return Qt::SizeFDiagCursor;
    case 2:
    case 4: return Qt::SizeBDiagCursor;
    case 12:
    case 34: return Qt::SizeVerCursor;
    case 23:
    case 41: return Qt::SizeHorCursor;
    default: return Qt::SizeAllCursor;
    }
}
