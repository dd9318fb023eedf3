#include "screens/tmj/model/TMJOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx::tmj {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr unsigned kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;

} // namespace

AxialOverlay LayoutAxialOverlay(const CondyleLines& lines, const CondyleSamples& samples, const SectionEnds& ends,
                                const AxialPlacement& place, int sectionWidth, bool rightTurned, bool leftTurned)
{
    AxialOverlay o;
    for (int side : {kRightSide, kLeftSide}) {
        const CondyleLine& l = lines.Line(side);
        const QPoint a = place.Map(l.x0, l.y0), b = place.Map(l.x1, l.y1);
        const std::size_t k = std::size_t(side * 3);
        o.handles[k] = a;
        o.handles[k + 1] = QPoint((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
        o.handles[k + 2] = b;
    }
    o.handles[6] = QPoint((o.handles[1].x() + o.handles[4].x()) / 2, (o.handles[1].y() + o.handles[4].y()) / 2);
    o.swapColours = rightTurned || leftTurned;
    const int countR = samples.CountRight(), countL = samples.CountLeft();
    for (int side : {kRightSide, kLeftSide}) {
        const QPoint start = o.handles[std::size_t(side * 3)], end = o.handles[std::size_t(side * 3 + 2)];
        const double dx = end.x() - start.x(), dy = end.y() - start.y();
        const double length = std::hypot(dx, dy);
        const double reach = place.zoom * (sectionWidth / 2);
        const double sx = length > 0.0 ? dx / length * reach : 0.0, sy = length > 0.0 ? dy / length * reach : 0.0;
        o.angles[std::size_t(side)] = length > 0.0 ? std::atan2(dy, dx) * 180.0 / kPi : 0.0;
        if (samples.records.empty())
            continue;
        const int low = side == kRightSide ? 1 : countR + 1;
        const int high = side == kRightSide ? countR : countR + countL;
        for (int record : side == kRightSide ? std::array<int, 2>{ends.rightFirst, ends.rightLast}
                                             : std::array<int, 2>{ends.leftFirst, ends.leftLast}) {
            int r = record;
            if (r == kNoSection || r < low || r > high)
                r = record == (side == kRightSide ? ends.rightFirst : ends.leftFirst) ? low : high;
            if (r < 1 || std::size_t(r) >= samples.records.size())
                continue;
            const CondyleSample& s = samples.records[std::size_t(r)];
            SectionMarker m;
            m.at = place.Map(double(int(s.px)), double(int(s.py)));
            m.first = m.at + QPoint(int(-sy), int(sx));
            m.second = m.at + QPoint(int(sy), int(-sx));
            o.markers[std::size_t(side)].push_back(m);
        }
    }
    return o;
}

std::vector<RulerTick> RulerTicksFrom(int origin, int extent, double voxelSize, bool bothWays)
{
    std::vector<RulerTick> ticks;
    const int step = voxelSize > 0.0 && std::isfinite(voxelSize) ? int(10.0 / voxelSize) : 0;
    if (step <= 0 || extent <= 0)
        return ticks;
    for (int k = bothWays ? 1 : 0; origin + k * step < extent; ++k)
        if (origin + k * step >= 0)
            ticks.push_back({origin + k * step, k % 5 == 0});
    if (bothWays)
        for (int k = 1; origin - k * step >= 0; ++k)
            if (origin - k * step < extent)
                ticks.push_back({origin - k * step, k % 5 == 0});
    return ticks;
}

bool FrameBarColours(int window, unsigned& left, unsigned& right)
{
    if (window == 1) {
        left = kBlue;
        right = kYellow;
    } else if (window == 2) {
        left = kYellow;
        right = kBlue;
    } else if (window >= 4 && window <= 12) {
        left = kRed;
        right = kGreen;
    } else if (window >= 13 && window <= 21) {
        left = kGreen;
        right = kRed;
    } else {
        return false;
    }
    return true;
}


int HitTestHandles(const AxialOverlay& overlay, QPoint at, int radius)
{
    int best = 0;
    int bestDistance = radius * radius;
    for (std::size_t k = 0; k < overlay.handles.size(); ++k) {
        const QPoint d = at - overlay.handles[k];
        const int distance = d.x() * d.x() + d.y() * d.y();
        if (distance <= bestDistance && (best == 0 || distance < bestDistance)) {
            best = int(k) + 1;
            bestDistance = distance;
        }
    }
    return best;
}

bool HitTestLevelControl(const LevelControlPlacement& control, QPoint at, int slack)
{
    const int line = int((control.position - control.firstIndex) * control.scale) + control.view.top();
    QRect marker = control.marker;
    marker.moveTop(line - marker.height() / 2);
    if (marker.contains(at))
        return true;
    return at.x() >= control.view.left() && at.x() <= control.view.right() && std::abs(at.y() - line) <= slack;
}

int DragLevel(int grabLevel, int grabY, int y, double scale, int minLevel, int maxLevel)
{
    const int level = grabLevel + DragVoxels(y - grabY, scale);
    return std::clamp(level, minLevel, std::max(minLevel, maxLevel));
}

} // namespace vx::tmj
