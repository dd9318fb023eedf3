/*
 * Turns voxels, stored measurement pixels and client points into one another for a single window,
 * and works out label texts, ruler ticks and edge marks. Everything is computed from the
 * arguments, with no state kept between calls. Points going to the screen are multiplied by the
 * zoom and cut to whole pixels before the origin is added; points coming back have the origin
 * taken off first, then are divided by the zoom.
 */
#include "screens/mpr/model/MPROverlays.h"

#include "platform/Format.h"
#include "resources/StringTable.h"
#include "screens/pipeline/model/ScreenPipeline.h"

#include <algorithm>
#include <cmath>

namespace vx::mpr {

namespace {

constexpr UINT kLengthFormat = 5666;   // "%s%3.2f mm"
constexpr UINT kFlatName = 6166;       // " Flat D="
constexpr double kPi = 3.14159265358979323846;

int Scaled(double v, double zoom)
{
    return static_cast<int>(v * zoom);
}

} // namespace

QPoint VoxelToClient(const WindowGeometry& g, double x, double y, double z)
{
    switch (g.window) {
    case kSagittalWindow: return g.origin + QPoint(Scaled(g.width - y, g.zoom), Scaled(z, g.zoom));
    case kCoronalWindow: return g.origin + QPoint(Scaled(x, g.zoom), Scaled(z, g.zoom));
    default: return g.origin + QPoint(Scaled(x, g.zoom), Scaled(y, g.zoom));
    }
}

QPoint ImageToClient(const WindowGeometry& g, int px, int py)
{
    return g.origin + QPoint(Scaled(px, g.zoom), Scaled(py, g.zoom));
}

QPoint ClientToImage(const WindowGeometry& g, QPoint client)
{
    // The negated test also catches a NaN zoom, so the divisions below never see zero or NaN.
    if (!(g.zoom > 0.0))
        return QPoint(-1, -1);
    return QPoint(static_cast<int>((client.x() - g.origin.x()) / g.zoom),
                  static_cast<int>((client.y() - g.origin.y()) / g.zoom));
}

PathPoint ClientToVoxel(const WindowGeometry& g, QPoint client, int axial, int sagittal, int coronal)
{
    const QPoint ab = ClientToImage(g, client);
    switch (g.window) {
    // The mirror of VoxelToClient's sagittal case: with width 512, image column 100 gives y = 412,
    // and y = 412 is drawn at column 100 again.
    case kSagittalWindow: return {sagittal, g.width - ab.x(), ab.y()};
    case kCoronalWindow: return {ab.x(), coronal, ab.y()};
    default: return {ab.x(), ab.y(), axial};
    }
}

QString MPRDistanceLabel(int slot, int count, double lengthMm)
{
    const QString prefix = count > 1 ? vx::Format(u"%d - ", slot) : QString();
    return prefix + vx::Format(vx::res::LoadString(kLengthFormat), vx::res::LoadString(kFlatName), lengthMm);
}

double MPRDistanceLength(const vx::measure::Measurement& m, double voxelSize)
{
    return vx::measure::FlatLength(m, {voxelSize, voxelSize});
}

QStringList MPRHuLines(const std::int16_t* image, int width, int height, const vx::measure::Measurement& box,
                       double voxelSize, double columnSpacing)
{
    const vx::measure::HuStatistics s =
        vx::measure::ComputeHuStatistics(image, width, height, box.x1, box.y1, box.x2, box.y2);
    return vx::measure::HuStatisticLines(s, true, vx::measure::HuArea(s.count, {voxelSize, columnSpacing}));
}

int HuBlockTop(int slot, int textHeight)
{
    // Slots count from 1. With a text height of 12, slot 1 starts at 7 and slot 2 at 7 + 5 x 13 =
    // 72.
    return 7 + (slot - 1) * 5 * (textHeight + 1);
}

int DistanceLabelTop(int slot, int textHeight, int clientTop)
{
    return clientTop + 7 + (slot - 1) * textHeight;
}

double RulerStep(double zoom, double voxelSize)
{
    if (!(voxelSize > 0.0) || !(zoom > 0.0))
        return 0.0;
    const double tenths = zoom * 10.0 / voxelSize;
    // Converting a double beyond the int range is undefined, so such a step becomes 0, the same
    // answer as for unusable input.
    if (!(tenths < 2147483647.0))
        return 0.0;
    // Keeps one decimal: zoom 1 and voxel size 0.3 give 33.3 tenths, cut to 33, so 3.3 pixels.
    return static_cast<int>(tenths) / 10.0;
}

int RulerTickLength(int k, double voxelSize)
{
    // Tick 0 counts as a long one. At voxel size 0.5 the lengths are 12, 10 and 6 pixels, whatever
    // the zoom.
    const double mm = k % 10 == 0 ? 6.0 : k % 5 == 0 ? 5.0 : 3.0;
    return voxelSize > 0.0 ? static_cast<int>(mm / voxelSize) : 0;
}

std::vector<int> MPRRulerTicks(double zoom, double voxelSize, int extent)
{
    return vx::pipeline::RulerTicks(RulerStep(zoom, voxelSize), extent);
}

RulerLetters RulerLettersOf(int window)
{
    switch (window) {
    case kAxialWindow: return {" A ", " R "};
    case kSagittalWindow: return {" T ", " P "};
    default: return {" T ", " R "};
    }
}

EdgeMarks Window3EdgeMarks(const QRect& client, int pathWindow, bool explore)
{
    const int left = client.left(), top = client.top();
    // QRect::right() and bottom() are one less than left + width and top + height, so the sums are
    // written out; the insets of 3 count from these.
    const int right = client.left() + client.width(), bottom = client.top() + client.height();
    if (pathWindow == kAxialWindow || explore)
        return {QLine(left + 3, top + 1, left + 3, bottom - 3), QLine(right - 3, top + 1, right - 3, bottom - 3)};
    return {QLine(left + 3, top + 1, right - 3, top + 1), QLine(left + 3, bottom - 3, right - 3, bottom - 3)};
}

double ExploreHandleAngle(QPoint centre, QPoint point)
{
    double a = std::atan2(double(point.y() - centre.y()), double(point.x() - centre.x())) * 180.0 / kPi + 180.0;
    // atan2 gives 180 for a point straight left of the centre, making 360 here, which folds to 0.
    // A point straight right gives 180.
    if (a >= 360.0)
        a -= 360.0;
    return a;
}

} // namespace vx::mpr
