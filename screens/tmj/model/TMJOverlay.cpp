/*
 * Works out what is drawn over the TMJ pictures and how the mouse acts on it, as plain values with
 * no state kept between calls. LayoutAxialOverlay maps the condyle lines and section ends to
 * screen points, and HitTestHandles searches the handles of such a layout, so the layout must
 * match the picture on screen. The drag functions start from the value and mouse point of the grab
 * and return a clamped result. ChooseCursor returns at the first test that matches, so the order
 * of its tests is the priority.
 */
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
                                const AxialPlacement& place, int sectionWidth, bool rightTurned, bool leftTurned,
                                bool lineDragged)
{
    AxialOverlay o;
    for (int side : {kRightSide, kLeftSide}) {
        const CondyleLine& l = lines.Line(side);
        const QPoint a = place.Map(l.x0, l.y0), b = place.Map(l.x1, l.y1);
        // Each side takes three slots in the order start, middle, end: 0 to 2 for the right line
        // and 3 to 5 for the left.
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
        // The section width is halved as an integer before scaling: 233 at zoom 2 gives 232 screen
        // pixels to each side.
        const double reach = place.zoom * (sectionWidth / 2);
        const double sx = length > 0.0 ? dx / length * reach : 0.0, sy = length > 0.0 ? dy / length * reach : 0.0;
        // The angle is the line's own, not that of its handles rounded to the pixels of one zoom: the screen and
        // a report picture of another size show the same value.
        const CondyleLine& l = lines.Line(side);
        const double ldx = double(l.x1) - double(l.x0), ldy = double(l.y1) - double(l.y0);
        o.angles[std::size_t(side)] = std::hypot(ldx, ldy) > 0.0 ? std::atan2(ldy, ldx) * 180.0 / kPi : 0.0;
        // Handles and angles are already filled in at this point, so only the markers are left out
        // while a line is dragged or no samples exist.
        if (samples.records.empty() || lineDragged)
            continue;
        // Left records come after the right ones in the shared array, so their range starts at
        // countR + 1.
        const int low = side == kRightSide ? 1 : countR + 1;
        const int high = side == kRightSide ? countR : countR + countL;
        for (int record : side == kRightSide ? std::array<int, 2>{ends.rightFirst, ends.rightLast}
                                             : std::array<int, 2>{ends.leftFirst, ends.leftLast}) {
            int r = record;
            if (r == kNoSection || r < low || r > high)
                r = record == (side == kRightSide ? ends.rightFirst : ends.leftFirst) ? low : high;
            // Record 0 holds the counts and is no sample, so it is skipped like an index past the
            // end.
            if (r < 1 || std::size_t(r) >= samples.records.size())
                continue;
            const CondyleSample& s = samples.records[std::size_t(r)];
            SectionMarker m;
            m.at = place.Map(double(int(s.px)), double(int(s.py)));
            // (-sy, sx) is the line's direction turned by a quarter, so the marker crosses the
            // line at a right angle with equal arms.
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
    // Whole pixels per 10 mm: a voxel of 0.3 gives 33. Voxels above 10 mm give step 0, and the
    // return below keeps the loops from running forever.
    const int step = voxelSize > 0.0 && std::isfinite(voxelSize) ? int(10.0 / voxelSize) : 0;
    if (step <= 0 || extent <= 0)
        return ticks;
    // With both ways the origin itself gets no tick. Otherwise it is tick 0 and is flagged, like
    // each fifth one after it.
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


// Returns the nearest handle's index plus 1, or 0 when none lies within the radius, border
// included. Squared distances avoid a root, and at equal distance the lower number wins.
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
    // The line's screen row: position 120 with first index 20, scale 0.5 and a view top of 10
    // gives 60.
    const int line = int((control.position - control.firstIndex) * control.scale) + control.view.top();
    QRect marker = control.marker;
    // Only the marker's row is set here, centred on the line; its columns stay as the caller gave
    // them.
    marker.moveTop(line - marker.height() / 2);
    if (marker.contains(at))
        return true;
    return at.x() >= control.view.left() && at.x() <= control.view.right() && std::abs(at.y() - line) <= slack;
}

int DragLevel(int grabLevel, int grabY, int y, double scale, int minLevel, int maxLevel)
{
    const int level = grabLevel + DragVoxels(y - grabY, scale);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    return std::clamp(level, minLevel, std::max(minLevel, maxLevel));
}

int DragSectionPosition(int startPosition, int grabX, int x, double zoom, int count)
{
    // The last position is count - 1; with fewer than two samples the range shrinks to 1 alone.
    return std::clamp(DragVoxels(x - grabX, zoom) + startPosition, 1, std::max(count - 1, 1));
}

int DragThickness(int startThickness, int grab, int at)
{
    // Two pixels of mouse travel change the thickness by one, so a move of 10 from thickness 20
    // gives 25.
    return std::clamp((at - grab) / 2 + startThickness, 1, kMaxControlPixels);
}

double DragZoom(double startZoom, int grabY, int y, double voxelSize)
{
    // Dragging up enlarges, by 1.0 for 20 pixels. From 2.5, a drag of 30 pixels up gives 4.0, but
    // a voxel of 0.125 or less holds it at 2.5.
    const double most = voxelSize <= 0.125 ? 2.5 : 5.0;
    return std::clamp((grabY - y) / 20.0 + startZoom, 0.25, most);
}

QPointF HandleReadoutMm(QPoint handle, const AxialPlacement& place, int midline, double voxelSize,
                        double columnSpacing)
{
    const double z = place.zoom > 0.0 ? place.zoom : 1.0;
    // Undoes the corner and zoom first, then measures from the midline: x 300 with corner 100 and
    // zoom 2 is column 100, and with midline 60 and voxel 0.25 that is 10 mm.
    return {((handle.x() - place.corner.x()) / z - midline) * voxelSize,
            (handle.y() - place.corner.y()) / z * columnSpacing};
}

namespace {

constexpr int kCursorWindowLevel = 7, kCursorPan = 10, kCursorZoom = 12, kCursorLeave = 14;
constexpr int kLeaveCorner = 40, kMenuCorner = 50;

int ByThirds(const QRect& r, QPoint p)
{
    // The middle part takes the remainder: a width of 100 gives 33 columns for pan, 34 for window
    // level and 33 for zoom.
    const int third = r.width() / 3;
    if (p.x() < r.left() + third)
        return kCursorPan;
    return p.x() >= r.left() + r.width() - third ? kCursorZoom : kCursorWindowLevel;
}

} // namespace

TMJHover ChooseCursor(const TMJHoverInputs& in)
{
    const QPoint p = in.point;
    const QRect& overview = in.windows[0];
    if (overview.contains(p)) {
        // The leave corner comes before the control test, so it works even when a control lies
        // under it.
        if (QRect(overview.topLeft(), QSize(kLeaveCorner, kLeaveCorner)).contains(p))
            return {kCursorLeave, 0};
        if (in.overControl)
            return {-1, 0};
        if (in.images[0].contains(p))
            return {kCursorWindowLevel, 0};
    }
    const QRect& axial = in.windows[3];
    // Inside the axial window a handle wins over the thirds. During a line drag the whole window
    // is passed over and the later tests decide.
    if (!in.lineDrag && axial.contains(p)) {
        if (in.handle >= 1 && in.handle <= 6)
            return {kCursorHandle, 3};
        if (in.handle == kTurnHandle)
            return {-1, 3};
        return {ByThirds(axial, p), 3};
    }
    if (in.overControl)
        return {-1, -1};
    for (int n : {2, 1}) {
        const QRect& r = in.windows[std::size_t(n)];
        // QRect::right() is the last column inside, so the + 1 makes the square end exactly at the
        // window's edge. This runs before the thirds, which would otherwise claim the corner for
        // zoom.
        if (r.contains(p) && QRect(r.right() - kMenuCorner + 1, r.top(), kMenuCorner, kMenuCorner).contains(p))
            return {kCursorMenu, n};
    }
    // Window 3 is not in this list because it has its own branch above.
    for (int n : {2, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21})
        if (in.windows[std::size_t(n)].contains(p))
            return {ByThirds(in.windows[std::size_t(n)], p), n};
    if (in.windows[22].contains(p))
        return {kCursorSpare, 22};
    return {};
}

} // namespace vx::tmj
