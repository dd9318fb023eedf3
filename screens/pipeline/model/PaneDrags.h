// The arithmetic of the screens' mouse drags: the zoom drag, pane points to image points, the rotation drag's angle
// and the held picture turned while it runs.
#pragma once

#include <QPoint>
#include <QRect>

#include <cstdint>

namespace vx::pipeline {

// The zoom after a zoom drag: (startY - y) / 40 + zoom at press, kept in 0.25..5 (0.25..2.5 for voxels of 0.125 mm
// or less).
double ZoomDrag(int startY, int y, double zoomAtPress, double voxelSize);

// The difference of two angles brought into [-pi, pi].
double WrapAngleDifference(double difference);
// The rotation of a rotation drag from `last` to `p`: 8 x W(atan2(last) - atan2(p)).
double RotationDragAngle(int lastX, int lastY, int x, int y);

// The image point of a pane point: (point - origin) / zoom, truncated.
int PaneToImage(int pane, int origin, double zoom);

// (trunc((x - left) / zoom), trunc((y - top) / zoom)).
QPoint PaneToImage(const QRect& imageRect, QPoint point, double zoom);
// The same with a zoom of its own down the image (a picture stretched for its slice spacing).
QPoint PaneToImage(const QRect& imageRect, QPoint point, double zoomX, double zoomY);

// atan2(y1, x1) - atan2(y2, x2); the difference a - b brought into [-pi, pi] by one turn.
double AngleBetweenVectors(QPoint a, QPoint b);
double WrapAngleDifference(double a, double b);
// The rotation a mouse move asks for: eight times the turn of the pointer about the client origin since the last
// move.
double RotationDragAngle(QPoint start, QPoint point, QPoint last);

// The held picture (w x h pixels of bpp bytes) turned by `radians` about its centre into `out` (same size), nearest
// pixel; pixels from outside the picture are black.
void RotateHeldPicture(const std::uint8_t* held, std::uint8_t* out, int width, int height, int bytesPerPixel,
                       double radians);
// The same about the pixel (centreX, centreY) of the picture.
void RotateHeldPicture(const std::uint8_t* held, std::uint8_t* out, int width, int height, int bytesPerPixel,
                       double radians, int centreX, int centreY);

} // namespace vx::pipeline
