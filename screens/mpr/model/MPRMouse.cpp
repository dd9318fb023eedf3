/*
 * Classifies the mouse point over the four windows and turns drag deltas into positions, slab
 * thicknesses and path points. GetHoverCursor runs its tests in a fixed priority and returns at
 * the first that matches, so their order decides which target wins where several overlap. The
 * cursor and slab-edge flag it yields are also what HitTestIndicators accepts, which lets a whole
 * line or band edge stand for a small grip. The drag functions work from values at the drag's
 * start rather than from the previous result, so truncation does not add up over a drag.
 * WheelAccumulator alone keeps state between calls.
 */
#include "screens/mpr/model/MPRMouse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx::mpr {

namespace {

// The bound is inclusive: a reach of 9 covers 19 pixels, the line itself and 9 on either side.
bool Within(int a, int b, int k)
{
    return std::abs(a - b) <= k;
}

// The right and bottom edges are exclusive, so windows that touch never both claim a pixel; an
// empty rectangle holds no point.
bool Contains(const QRect& r, QPoint p)
{
    return r.isValid() && p.x() >= r.left() && p.x() < r.left() + r.width() && p.y() >= r.top()
           && p.y() < r.top() + r.height();
}

// The slice-line test of a slab window, `q` in its client coordinates.
int SliceLineCursor(const HoverWindow& w, QPoint q, double voxelSize, Hover& out)
{
    const WindowGeometry& g = w.geometry;
    const int v = g.origin.x() + static_cast<int>(w.firstPosition * g.zoom);
    const int h = g.origin.y() + static_cast<int>(w.secondPosition * g.zoom);
    const bool nearV = Within(q.x(), v, kLineReach), nearH = Within(q.y(), h, kLineReach);
    // The crossing is tested first, since either single-line test would also match there.
    if (nearV && nearH)
        return kCursorCrossing;
    if (nearV)
        return kCursorVerticalLine;
    if (nearH)
        return kCursorHorizontalLine;
    // Written as a negation so that NaN is refused along with zero and negative sizes; the band
    // edges below divide by this value.
    if (!(voxelSize > 0.0))
        return kCursorArrow;
    // The band edges, half the slab (in voxels of the thickness in mm) either side of each line: the horizontal
    // band's first, each edge's side recorded.
    struct Band {
        int at;          // the mouse's coordinate across the line
        int origin;
        int position;
        double thicknessMm;
        int cursor;
    };
    const Band bands[] = {{q.y(), g.origin.y(), w.secondPosition, w.secondThicknessMm, kCursorHorizontalLine},
                          {q.x(), g.origin.x(), w.firstPosition, w.firstThicknessMm, kCursorVerticalLine}};
    for (const Band& b : bands) {
        // Both steps truncate: 10 mm at 0.5 mm per voxel gives 20 voxels and a half of 10, while
        // 1.2 mm gives 2 and a half of 1.
        const int half = static_cast<int>(b.thicknessMm / voxelSize) / 2;
        for (int sign : {-1, 1}) {
            // With position 100, half 10, zoom 2 and origin 0 the edges lie at 180 and 220, so 171
            // to 189 and 211 to 229 match.
            if (Within(b.at, b.origin + static_cast<int>((b.position + sign * half) * g.zoom), kLineReach)) {
                out.overSlabEdge = true;
                out.slabEdgeSign = sign;
                return b.cursor;
            }
        }
    }
    return kCursorArrow;
}

} // namespace

// Works in two passes: first the grips by distance alone, all three of the first indicator before
// those of the second, then the grips that the cursor stands for wherever the point is. Both
// indicators must exist, otherwise nothing is hit.
IndicatorHit HitTestIndicators(const std::array<IndicatorPoints, 2>& ind, QPoint q, int cursor, bool overSlabEdge)
{
    if (!ind[0].exists || !ind[1].exists)
        return {};
    const bool vertical = cursor == kCursorVerticalLine, horizontal = cursor == kCursorHorizontalLine;
    // With `any` set the distance no longer counts and every point matches.
    auto near = [&](QPoint a, bool any) {
        return (Within(q.x(), a.x(), kIndicatorPointReach) || any) && (Within(q.y(), a.y(), kIndicatorPointReach) || any);
    };
    // A press on a grip itself takes that grip: the line cursor kept over an indicator's points (the move there may
    // have crossed a line) would otherwise turn a press on the menu grip into a drag of the line.
    for (int k = 0; k < 2; ++k) {
        if (near(ind[std::size_t(k)].thickness, false))
            return {k + 1, 2};
        if (near(ind[std::size_t(k)].move, false))
            return {k + 1, 1};
        if (near(ind[std::size_t(k)].menu, false))
            return {k + 1, 3};
    }
    // Thickness has to come before the move tests: a band edge shows the same cursor as its line,
    // so the move test would otherwise take the press.
    if (near(ind[0].thickness, overSlabEdge && vertical))
        return {1, 2};
    if (near(ind[1].thickness, overSlabEdge && horizontal))
        return {2, 2};
    if (near(ind[0].move, vertical))
        return {1, 1};
    if (near(ind[1].move, horizontal))
        return {2, 1};
    if (near(ind[0].menu, false))
        return {1, 3};
    if (near(ind[1].menu, false))
        return {2, 3};
    return {};
}

int FindWindowAt(const HoverInputs& in, QPoint p)
{
    for (int n = 0; n < kWindowCount; ++n) {
        const HoverWindow& w = in.windows[std::size_t(n)];
        if (n == kExploreWindow && !w.hasImage)
            continue;
        if (Contains(w.rect, p))
            return n;
    }
    return -1;
}

Hover GetHoverCursor(const HoverInputs& in, QPoint p)
{
    Hover out;
    // Unlike FindWindowAt, this also reports the explore window while it has no image.
    for (int n = 0; n < kWindowCount && out.window < 0; ++n)
        if (Contains(in.windows[std::size_t(n)].rect, p))
            out.window = n;
    const HoverWindow& w0 = in.windows[0];
    if (Contains(w0.rect, p) && p.x() < w0.rect.left() + kCloseBoxSize && p.y() < w0.rect.top() + kCloseBoxSize) {
        out.cursor = kCursorClose;
        return out;
    }
    // An armed measuring tool hides every later target, wherever the point is; distance wins if
    // both tools are on.
    if (in.modes.measureArmed && (in.modes.distance || in.modes.hu)) {
        out.cursor = in.modes.distance ? kCursorDistance
                                       : in.screenDragMode == kDragMoveHu ? kCursorSizeAll : kCursorHu;
        return out;
    }
    if (in.modes.explore) {
        const QPoint q = p - w0.rect.topLeft();
        if (Within(q.x(), in.exploreHandle0.x(), kLineReach) && Within(q.y(), in.exploreHandle0.y(), kLineReach)) {
            out.cursor = kCursorExploreTurn;
            return out;
        }
        if (Within(q.x(), in.exploreHandle1.x(), kLineReach) && Within(q.y(), in.exploreHandle1.y(), kLineReach)) {
            out.cursor = kCursorExplorePlay;
            return out;
        }
    }
    for (int n = 0; n < 3; ++n) {
        const HoverWindow& w = in.windows[std::size_t(n)];
        // Only the indicator's own points keep the cursor: a line's sizing cursor stands for every point of its line
        // at a press, and read here it would keep that cursor over the whole window once shown.
        const IndicatorHit hit = HitTestIndicators(w.indicators, p - w.rect.topLeft(), kCursorArrow, false);
        // A grip's reach can extend past its window's border, so the rectangle test stops it from
        // claiming a neighbour's points.
        if (hit.which != 0 && Contains(w.rect, p)) {
            out.cursor = in.showingCursor;
            return out;
        }
    }
    for (int n = 0; n < kWindowCount; ++n) {
        const HoverWindow& w = in.windows[std::size_t(n)];
        if (!Contains(w.rect, p) || (n == kExploreWindow && !w.hasImage))
            continue;
        const int left = w.rect.left(), top = w.rect.top();
        const int right = left + w.rect.width(), bottom = top + w.rect.height();
        const QPoint q = p - w.rect.topLeft();
        if (n < 3) {
            // The box fills the bottom right corner and is offered only while no drag runs; in a
            // window 300 pixels wide it starts 225 from the left.
            if (in.screenDragMode == kDragNone && p.x() >= right - kRotationBoxSize && p.y() >= bottom - kRotationBoxSize) {
                out.cursor = in.manualCurve ? kCursorRotate : kCursorNoRotate;
                return out;
            }
            if (in.modes.irregular || in.modes.line) {
                if (in.shownPath
                    && IsNearCutEnd(w.geometry, *in.shownPath, q, in.axialPos, in.sagittalPos, in.coronalPos)) {
                    out.cursor = kCursorCutEnd;
                    return out;
                }
                // Leaves the window loop for the arrow: while a path mode is on, windows 0 to 2
                // offer neither slice lines nor the thirds.
                break;
            }
            Hover edge = out;
            const int line = SliceLineCursor(w, q, in.voxelSize, edge);
            if (line != kCursorArrow) {
                out = edge;
                out.cursor = line;
                return out;
            }
        }
        // The middle third takes the remainder: a width of 301 gives 100 columns to pan, 101 to
        // window level and 100 to zoom.
        const int third = (right - left) / 3;
        out.cursor = p.x() < left + third ? kCursorPan : p.x() < right - third ? kCursorWindowLevel : kCursorZoom;
        return out;
    }
    out.cursor = kCursorArrow;
    return out;
}

// Measures in the two axes of the window's plane and ignores the third, so an end counts even when
// it lies on another slice. An offset of (3, 4) is 5 voxels and near; (5, 5) is about 7.07 and
// not. An empty path has no ends.
bool IsNearCutEnd(const WindowGeometry& g, const MPRCutPath& path, QPoint client, int axial, int sagittal, int coronal)
{
    if (path.count <= 0)
        return false;
    const PathPoint v = ClientToVoxel(g, client, axial, sagittal, coronal);
    auto planeDistance = [&](const PathPoint& a) {
        double du = 0.0, dv = 0.0;
        switch (g.window) {
        case kSagittalWindow: du = a.y - v.y, dv = a.z - v.z; break;
        case kCoronalWindow: du = a.x - v.x, dv = a.z - v.z; break;
        default: du = a.x - v.x, dv = a.y - v.y; break;
        }
        return std::sqrt(du * du + dv * dv);
    };
    // Capping the count bounds the index of the last point; with one point both tests read the
    // same one.
    const int last = std::min(path.count, kMaxPathPoints);
    return planeDistance(path.points[0]) <= kCutEndReach
           || planeDistance(path.points[std::size_t(last - 1)]) <= kCutEndReach;
}

int LineDragPosition(int startPos, int delta, double zoom, bool reversed, int extent)
{
    if (!(zoom > 0.0))
        return std::clamp(startPos, 0, std::max(extent - 1, 0));
    // The cast drops the fraction toward zero, so 5 pixels at zoom 2 move 2 voxels either way; the
    // 64-bit type leaves room for large steps before the clamp.
    const long long step = static_cast<long long>(delta / zoom);
    const long long p = reversed ? startPos - step : startPos + step;
    return static_cast<int>(std::clamp<long long>(p, 0, std::max(extent - 1, 0)));
}

int SlabDragThickness(int startSlab, int delta, int sign, bool overEdge, double zoom, int maxSlab)
{
    // The sign makes outward motion grow the slab on both edges: dragging the lower edge (-1) by
    // -10 pixels gives +10.
    long long w = static_cast<long long>(delta) * sign;
    if (overEdge && zoom > 0.0)
        w = static_cast<long long>(2.0 / zoom * double(w));
    // The slab is centred on its line, so an edge moves by half the change, hence the factor 2. At
    // zoom 2, 10 pixels add 10 voxels: from 5 to 15 the half goes from 2 to 7, and those 5 voxels
    // are the 10 pixels dragged.
    w += startSlab;
    if (w <= 1)
        return 1;
    if (w >= maxSlab)
        return std::max(maxSlab, 1);
    return static_cast<int>(w);
}

std::array<int, 2> CrossingDragPositions(int window, std::array<int, 2> start, QPoint delta, double zoom,
                                         const CrossingExtents& e)
{
    const int dx = zoom > 0.0 ? static_cast<int>(delta.x() / zoom) : 0;
    const int dy = zoom > 0.0 ? static_cast<int>(delta.y() / zoom) : 0;
    auto keep = [](long long v, int extent) { return static_cast<int>(std::clamp<long long>(v, 0, std::max(extent - 1, 0))); };
    switch (window) {
    // Only this window subtracts dx, because its coronal axis is mirrored: from (100, 40), a delta
    // of (20, -10) at zoom 2 gives (90, 35).
    case kSagittalWindow: return {keep(start[0] - (long long)dx, e.rows), keep(start[1] + (long long)dy, e.slices)};
    case kCoronalWindow: return {keep(start[0] + (long long)dx, e.columns), keep(start[1] + (long long)dy, e.slices)};
    default: return {keep(start[0] + (long long)dx, e.columns), keep(start[1] + (long long)dy, e.rows)};
    }
}

int WheelAccumulator::Take(int delta, bool ctrl, bool shift)
{
    // A turn the other way starts afresh.
    if ((rest > 0 && delta < 0) || (rest < 0 && delta > 0))
        rest = 0;
    rest += delta;
    // Division truncates toward zero, so the remainder keeps its sign for the reversal test above:
    // three deltas of 50 give one notch and leave 30. A following -120 then counts as a full notch
    // back; without the reset it would only reach -90.
    const int notches = rest / kWheelNotch;
    rest -= notches * kWheelNotch;
    return ctrl ? notches * 30 : shift ? notches * 10 : notches;
}

// Rebuilds the points from the backup on each call, so `offset` must be the whole move, in the
// points' own units, as no zoom is applied. The backup's own count is not read: it must hold valid
// points for the full count of `path`.
void MoveCutPath(int window, MPRCutPath& path, const MPRCutPath& backup, QPoint offset)
{
    const int count = std::min(path.count, kMaxPathPoints);
    const int dx = offset.x(), dy = offset.y();
    for (int k = 0; k < count; ++k) {
        const PathPoint& b = backup.points[std::size_t(k)];
        PathPoint& p = path.points[std::size_t(k)];
        switch (window) {
        case kSagittalWindow: p = {b.x, b.y + dx, b.z - dy}; break;
        case kCoronalWindow: p = {b.x - dx, b.y, b.z - dy}; break;
        default: p = {b.x - dx, b.y - dy, b.z}; break;
        }
    }
}

int RotationAxisOf(int window)
{
    return window == kSagittalWindow ? 2 : window == kCoronalWindow ? 1 : 0;
}

// The angles are indexed x, y, z, the reverse of RotationAxisOf's numbering: axis 0 reads angle 2.
// The coronal window takes the opposite sign to the other two.
double RotationPreviewDegrees(int window, const std::array<double, 3>& start, const std::array<double, 3>& now)
{
    switch (window) {
    case kSagittalWindow: return start[0] - now[0];
    case kCoronalWindow: return now[1] - start[1];
    default: return start[2] - now[2];
    }
}

QPoint RotationOrigin(int window, double zoom, int width, int axial, int sagittal, int coronal)
{
    auto z = [zoom](double v) { return static_cast<int>(v * zoom); };
    switch (window) {
    // The sagittal picture is mirrored, so the coronal plane is measured from its right side:
    // width 512, position 200 and zoom 1.5 give 468.
    case kSagittalWindow: return {z(width - coronal), z(axial)};
    case kCoronalWindow: return {z(sagittal), z(axial)};
    default: return {z(sagittal), z(coronal)};
    }
}

} // namespace vx::mpr
