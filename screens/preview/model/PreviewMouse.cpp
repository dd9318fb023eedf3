/*
 * Turns pointer positions in the Preview's panes into plain results: the cursor a point calls for,
 * the control point it hits, and the value or position a drag has reached. Nothing is remembered
 * between calls. The drag functions take the press point and the value held at the press, so a
 * caller must keep both until release; working from the press rather than the last move stops
 * truncation from adding up. HitTestControlPoint's index, with 0 for a miss, is in the form
 * ChooseCursor expects for its two jaw hits.
 */
#include "screens/preview/model/PreviewMouse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vx::preview {

namespace {

bool InTopRightCorner(const QRect& pane, QPoint p)
{
    // The edges are inclusive, so a pane spanning 0 to 99 gives x 50 to 99 and y 0 to 49, exactly
    // 50 pixels each way.
    return pane.contains(p) && p.x() > pane.right() - kCornerSize && p.y() < pane.top() + kCornerSize;
}

bool InBottomRightCorner(const QRect& pane, QPoint p)
{
    return pane.contains(p) && p.x() > pane.right() - kCornerSize && p.y() > pane.bottom() - kCornerSize;
}

bool NearSliceLine(const CursorZoneInputs& in, int slice)
{
    if (slice < 0)
        return false;
    if (in.point.x() < in.imageRect.left() || in.point.x() > in.imageRect.right())
        return false;
    // The slice's scaled offset is cut to a whole pixel before the image's top is added: slice 40
    // at zoom 1.5 and stretch 2.0 in an image starting at y 10 lies at 130, so y 125 to 135 hits.
    const int lineY = static_cast<int>(slice * in.zoom * in.stretchY) + in.imageRect.top();
    return std::abs(in.point.y() - lineY) <= kSliceLineReach;
}

} // namespace

CursorZone ChooseCursor(const CursorZoneInputs& in)
{
    // The order of the tests below is the priority, since the first match returns. Leaving early
    // with z untouched means the arrow and no slice line.
    CursorZone z;
    if (in.slot == kSlotNone)
        return z;
    if (in.distanceTool) {
        z.cursor = kCursorDistance;
        return z;
    }
    if (in.huTool) {
        z.cursor = in.huFollowing ? kCursorFourWay : kCursorHu;
        return z;
    }
    // Only the current jaw's hit counts; a hit on the other jaw's point falls through to the
    // corner tests.
    if (in.slot == kSlotCC) {
        if (in.mandible && in.mandiblePointHit > 0) {
            z.cursor = kCursorMandiblePoint;
            return z;
        }
        if (!in.mandible && in.maxillaPointHit > 0) {
            z.cursor = kCursorMaxillaPoint;
            return z;
        }
    }
    // This comes before the corners so that a panoramic pane with nothing to show offers no
    // display mode or rotation cursor either.
    const bool panoramic = in.slot == kSlotPan || in.slot == kSlotZcf;
    if (panoramic && !in.zcfMode && !in.panAvailable)
        return z;
    if (InTopRightCorner(in.paneRect, in.point)) {
        z.cursor = kCursorDisplayMode;
        return z;
    }
    if (InBottomRightCorner(in.paneRect, in.point)) {
        z.cursor = in.zcfMode ? kCursorRotateZcf : kCursorRotate;
        return z;
    }
    // A line running through a corner square yields to the corner. Where both lines are within
    // reach of the point, the mandible's is taken.
    if ((in.slot == kSlotAP || in.slot == kSlotRL) && !in.zcfMode) {
        const int cursor = in.slot == kSlotAP ? kCursorSliceAP : kCursorSliceRL;
        if (NearSliceLine(in, in.archSliceMandible)) {
            z.cursor = cursor;
            z.overHandle = 0;
            return z;
        }
        if (NearSliceLine(in, in.archSliceMaxilla)) {
            z.cursor = cursor;
            z.overHandle = 1;
            return z;
        }
    }
    z.cursor = kCursorWindowLevel;
    return z;
}

int HitTestControlPoint(const std::vector<ScreenPoint>& table, QPoint point)
{
    if (table.empty())
        return 0;
    // The stored count is capped by the elements present, so a count of 12 in a table of 9
    // elements checks 1 to 8. A count of zero or less skips the loop.
    const int count = std::min(table[0].x, static_cast<int>(table.size()) - 1);
    for (int k = 1; k <= count; ++k) {
        const ScreenPoint& p = table[std::size_t(k)];
        if (std::abs(p.x - point.x()) <= kControlPointReach && std::abs(p.y - point.y()) <= kControlPointReach)
            return k;
    }
    return 0;
}

QPoint ClampToRect(QPoint point, const QRect& rect)
{
    // An empty QRect has its right edge left of its left edge, or its bottom above its top, and
    // std::clamp is undefined for reversed limits.
    if (rect.isEmpty())
        return point;
    return QPoint(std::clamp(point.x(), rect.left(), rect.right()), std::clamp(point.y(), rect.top(), rect.bottom()));
}

WindowLevel WindowLevelDrag(WindowLevel start, QPoint press, QPoint point, double step, int volumeMin, int volumeMax)
{
    if (step <= 0.0)
        step = 0.05;
    const int dx = press.x() - point.x();
    const int dy = press.y() - point.y();
    WindowLevel r;
    // Travel is press minus current, so moving left is positive: 30 pixels left at step 0.5 adds
    // 60, taking a window of 400 to 460.
    r.window = start.window + static_cast<int>(dx / step);
    // The lower limit is applied last, so the window stays at least 2 even when the volume's span
    // is smaller.
    r.window = std::max(std::min(r.window, volumeMax - volumeMin), 2);
    r.level = start.level + static_cast<int>(dy / step);
    r.level = std::max(std::min(r.level, volumeMax), volumeMin);
    return r;
}

int ArchSliceDrag(int startSlice, int pressY, int y, double zoom, int bandFirst, int bandLast)
{
    if (zoom <= 0.0)
        zoom = 1.0;
    // The cast truncates toward zero, so at zoom 2 a move of 5 pixels gives 2 slices and one of -5
    // gives -2.
    const int s = startSlice + static_cast<int>((y - pressY) / zoom);
    // A reversed band means no limits; passing it to std::clamp would be undefined.
    if (bandLast < bandFirst)
        return s;
    return std::clamp(s, bandFirst, bandLast);
}

QPoint ControlPointDrag(QPoint pointAtPress, QPoint press, QPoint mouse, int naturalWidth, int naturalHeight,
                        int screenWidth, int screenHeight)
{
    // A natural width of 800 drawn 400 wide gives a scale of 2, so 10 pixels to the right move the
    // point by 20. Without a drawn size the travel is taken unscaled.
    const double sx = screenWidth > 0 ? double(naturalWidth) / screenWidth : 1.0;
    const double sy = screenHeight > 0 ? double(naturalHeight) / screenHeight : 1.0;
    return QPoint(pointAtPress.x() - static_cast<int>(sx * (press.x() - mouse.x())),
                  pointAtPress.y() - static_cast<int>(sy * (press.y() - mouse.y())));
}

double RotationPictureAngle(int axisCode, const double current[3], const double stored[3])
{
    // Code 0 takes the second Euler angle and code 1 the first, with the sign reversed for codes 1
    // and 2. The difference is returned without wrapping.
    switch (axisCode) {
    case 0: return current[1] - stored[1];
    case 1: return stored[0] - current[0];
    case 2: return stored[2] - current[2];
    default: return 0.0;
    }
}

bool ProjectionReferenceSegment(int slot, int column, int row, int columns, int rows, double segment[6])
{
    double s[6];
    switch (slot) {
    case kSlotAP: s[0] = column; s[1] = 0; s[2] = row; s[3] = column; s[4] = rows - 1; s[5] = row; break;
    // The pane's column runs against the volume's y: with 512 rows, column 10 gives y 501, and the
    // segment crosses all of x at that y.
    case kSlotRL: s[0] = 0; s[1] = rows - 1 - column; s[2] = row; s[3] = columns - 1; s[4] = rows - 1 - column; s[5] = row; break;
    case kSlotCC: s[0] = column; s[1] = row; s[2] = row; s[3] = column; s[4] = row; s[5] = row; break;
    default: return false;
    }
    // The copy is made only for a known slot, so a FALSE return leaves the caller's segment as it
    // was.
    std::copy(s, s + 6, segment);
    return true;
}

} // namespace vx::preview
