/*
 * Turns mouse positions into zoom factors, rotation angles and image coordinates, and draws a
 * turned copy of a picture. The functions keep no state between calls, so the caller holds the
 * values from the press and from the last move. Two pointer positions pass through atan2 and a
 * wrap to become an angle in radians, the unit RotateHeldPicture takes.
 */
#include "screens/pipeline/model/PaneDrags.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vx::pipeline {

double ZoomDrag(int startY, int y, double zoomAtPress, double voxelSize)
{
    // Forty pixels upwards add 1.0: from zoom 1.0, a move from y 200 to y 160 gives 2.0.
    const double most = voxelSize <= 0.125 ? 2.5 : 5.0;
    return std::clamp((startY - y) / 40.0 + zoomAtPress, 0.25, most);
}

double WrapAngleDifference(double difference)
{
    constexpr double pi = std::numbers::pi;
    if (!std::isfinite(difference))
        return 0.0;
    // fmod leaves less than one turn either way, so a single correction is enough: 3.5 pi becomes
    // 1.5 pi, then -0.5 pi.
    difference = std::fmod(difference, 2.0 * pi);
    if (difference > pi)
        difference -= 2.0 * pi;
    else if (difference < -pi)
        difference += 2.0 * pi;
    return difference;
}

double RotationDragAngle(int lastX, int lastY, int x, int y)
{
    // The wrap hides the jump of atan2 at pi: from -3.1 to 3.1 the raw difference is -6.2, wrapped
    // about 0.083, times eight about 0.67.
    return 8.0 * WrapAngleDifference(std::atan2(double(lastY), double(lastX)) - std::atan2(double(y), double(x)));
}

int PaneToImage(int pane, int origin, double zoom)
{
    // Truncation goes toward zero, so at zoom 2 a point one pixel before the origin still gives 0.
    return zoom > 0.0 ? static_cast<int>((pane - origin) / zoom) : 0;
}

QPoint PaneToImage(const QRect& imageRect, QPoint point, double zoom)
{
    return PaneToImage(imageRect, point, zoom, zoom);
}

QPoint PaneToImage(const QRect& imageRect, QPoint point, double zoomX, double zoomY)
{
    if (!(zoomX > 0.0))
        zoomX = 1.0;
    if (!(zoomY > 0.0))
        zoomY = 1.0;
    return QPoint(static_cast<int>((point.x() - imageRect.left()) / zoomX),
                  static_cast<int>((point.y() - imageRect.top()) / zoomY));
}

double AngleBetweenVectors(QPoint a, QPoint b)
{
    return std::atan2(double(a.y()), double(a.x())) - std::atan2(double(b.y()), double(b.x()));
}

double WrapAngleDifference(double a, double b)
{
    double d = a - b;
    if (d > std::numbers::pi)
        d -= 2.0 * std::numbers::pi;
    else if (d < -std::numbers::pi)
        d += 2.0 * std::numbers::pi;
    return d;
}

double RotationDragAngle(QPoint start, QPoint point, QPoint last)
{
    // The angle of start cancels out, which leaves the angle of last minus that of point. That is
    // at most one turn either way, so the single correction in the two-angle wrap is enough.
    return WrapAngleDifference(AngleBetweenVectors(start, point), AngleBetweenVectors(start, last)) * 8.0;
}

void RotateHeldPicture(const std::uint8_t* held, std::uint8_t* out, int width, int height, int bytesPerPixel,
                       double radians)
{
    RotateHeldPicture(held, out, width, height, bytesPerPixel, radians, width / 2, height / 2);
}

void RotateHeldPicture(const std::uint8_t* held, std::uint8_t* out, int width, int height, int bytesPerPixel,
                       double radians, int centreX, int centreY)
{
    if (!held || !out || width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return;
    const std::size_t rowBytes = std::size_t(width) * std::size_t(bytesPerPixel);
    // The output is cleared before the source is read, so the two buffers must not overlap.
    std::memset(out, 0, rowBytes * std::size_t(height));
    const double c = std::cos(radians), s = std::sin(radians);
    const int hw = centreX, hh = centreY;
    const unsigned uw = unsigned(width), uh = unsigned(height);
    for (int row = 0; row < height; ++row) {
        const int Y = row - hh;
        const double sy = s * Y, cy = c * Y;
        std::uint8_t* dst = out + std::size_t(row) * rowBytes;
        if (bytesPerPixel == 4) {
            // Whole pixels as 32-bit words: the common display depth.
            std::uint32_t* d32 = reinterpret_cast<std::uint32_t*>(dst);
            for (int col = 0; col < width; ++col) {
                const int X = col - hw;
                // Works back from the output pixel to its source. At a quarter turn the pixel ten
                // above the centre takes the one ten to its left, a clockwise turn on screen. A
                // negative coordinate becomes a huge unsigned value, so one comparison covers both
                // edges.
                const unsigned srcCol = unsigned(static_cast<int>(sy + c * X) + hw);
                const unsigned srcRow = unsigned(static_cast<int>(cy - s * X) + hh);
                if (srcCol < uw && srcRow < uh)
                    std::memcpy(d32 + col, held + (std::size_t(srcRow) * uw + srcCol) * 4, 4);
            }
            continue;
        }
        for (int col = 0; col < width; ++col) {
            const int X = col - hw;
            const unsigned srcCol = unsigned(static_cast<int>(sy + c * X) + hw);
            const unsigned srcRow = unsigned(static_cast<int>(cy - s * X) + hh);
            if (srcCol >= uw || srcRow >= uh)
                continue;
            const std::uint8_t* src = held + std::size_t(srcRow) * rowBytes + std::size_t(srcCol) * bytesPerPixel;
            std::memcpy(dst + std::size_t(col) * bytesPerPixel, src, std::size_t(bytesPerPixel));
        }
    }
}

} // namespace vx::pipeline
