/*
 * Works on the two condyle lines and derives from them the sample array, the record each
 * cross-section shows and the joint boxes. The end points are the source: BuildCondyleSamples
 * refreshes each line's unit direction and UpdateRenderBox its midpoint, while TurnLine and
 * MoveHandle change end points only, so samples and boxes are stale after either.
 * CrossSectionRecord returns an index into the array built from the same counts. A stored record
 * needs both DecodeCondyleLines, which checks its length, and CondyleLinesUsable, which checks its
 * values.
 */
#include "screens/tmj/model/TMJGeometry.h"

#include "core/BinaryFields.h"

#include <algorithm>
#include <cmath>

namespace vx::tmj {

double CondyleLine::Length() const
{
    return std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
}

CondyleLines DefaultCondyleLines(int columns)
{
    // The product is taken in 64 bits and divided as an integer, so 63 at 768 columns gives 94,
    // not 94.5.
    const auto at = [columns](int numerator) { return double(std::int64_t(columns) * numerator / 512); };
    CondyleLines lines;
    lines.Line(kRightSide) = {at(63), at(313), at(180), at(380)};
    lines.Line(kLeftSide) = {at(321), at(385), at(430), at(307)};
    return lines;
}

QByteArray EncodeCondyleLines(const CondyleLines& lines)
{
    BinaryWriter w;
    for (const CondyleLine& l : lines.blocks)
        for (double v : {l.x0, l.y0, l.x1, l.y1, l.cx, l.cy, l.ux, l.uy})
            w.WriteDouble(v);
    return w.Take();
}

bool DecodeCondyleLines(QByteArrayView bytes, CondyleLines& lines)
{
    // The length is checked before anything is written, so a short record leaves the caller's
    // lines as they were.
    if (bytes.size() < kLinesRecordSize)
        return false;
    BinaryReader r(bytes.first(kLinesRecordSize));
    for (CondyleLine& l : lines.blocks)
        for (double* v : {&l.x0, &l.y0, &l.x1, &l.y1, &l.cx, &l.cy, &l.ux, &l.uy})
            r.ReadDouble(*v);
    return true;
}

bool CondyleLinesUsable(const CondyleLines& lines, int columns, int rows)
{
    // The finite check covers all three blocks, the unused one too, because midpoints and
    // directions are not looked at by the range test below.
    for (const CondyleLine& l : lines.blocks)
        for (double v : {l.x0, l.y0, l.x1, l.y1, l.cx, l.cy, l.ux, l.uy})
            if (!std::isfinite(v))
                return false;
    const auto inside = [&](double x, double y) { return x >= 0.0 && x < columns && y >= 0.0 && y < rows; };
    for (int side : {kRightSide, kLeftSide}) {
        const CondyleLine& l = lines.Line(side);
        if (!inside(l.x0, l.y0) || !inside(l.x1, l.y1))
            return false;
    }
    return true;
}

int CondyleViewLength(double voxelSize)
{
    return voxelSize > 0.0 ? int(70.0 / voxelSize) : 0;
}

int CondyleSlabPixels(double slabMm, double voxelSize)
{
    return voxelSize > 0.0 ? int(slabMm / voxelSize) : 0;
}

namespace {

// The line's unit direction; a line of length 0 keeps the one it had, or takes (1, 0).
void SetDirection(CondyleLine& l)
{
    double ux = l.x1 - l.x0, uy = l.y1 - l.y0;
    double len = std::sqrt(ux * ux + uy * uy);
    // The negated comparison also catches a NaN length, so the division at the end never has a
    // zero or non-finite divisor.
    if (!(len > 0.0) || !std::isfinite(len)) {
        ux = l.ux;
        uy = l.uy;
        len = std::sqrt(ux * ux + uy * uy);
        if (!(len > 0.0) || !std::isfinite(len)) {
            ux = 1.0;
            uy = 0.0;
            len = 1.0;
        }
    }
    l.ux = ux / len;
    l.uy = uy / len;
}

// n = (int)length + 1; a length beyond any image (only a record that bypassed its check) counts as 0.
int StepCount(const CondyleLine& l)
{
    const double len = l.Length();
    return (len < 1.0e6 ? int(len) : 0) + 1;
}

} // namespace

CondyleSamples BuildCondyleSamples(CondyleLines& lines, int viewLength)
{
    CondyleSamples s;
    const int nR = StepCount(lines.Line(kRightSide));
    const int nL = StepCount(lines.Line(kLeftSide));
    // The 3 extra records are the count record and one more sample per line, since each side runs
    // from 0 to n inclusive. A length of 100.7 gives n = 101 and 102 samples, the last one just
    // past the end point.
    s.records.assign(std::size_t(nR) + std::size_t(nL) + 3, CondyleSample{});
    s.records[0].ax = nR + 1;
    s.records[0].ay = nL + 1;
    // The halving is an integer one: a view length of 233 gives h = 116.
    const double h = viewLength / 2;
    std::size_t at = 1;
    for (int side : {kRightSide, kLeftSide}) {
        CondyleLine& l = lines.Line(side);
        // The direction must be set before the normal and the points are taken from it.
        SetDirection(l);
        const double nx = -l.uy, ny = l.ux;   // unit already
        const int n = side == kRightSide ? nR : nL;
        for (int g = 0; g <= n; ++g) {
            CondyleSample& r = s.records[at++];
            r.px = l.x0 + g * l.ux;
            r.py = l.y0 + g * l.uy;
            r.ax = r.px - h * nx;
            r.ay = r.py - h * ny;
            r.bx = r.px + h * nx;
            r.by = r.py + h * ny;
            r.nx = nx;
            r.ny = ny;
        }
    }
    return s;
}

int CrossSectionSide(int window)
{
    return window <= 12 ? kRightSide : kLeftSide;
}

// Counts from the middle window of each side: 4, 8 and 12 give -4, 0 and 4, as do 13, 17 and 21.
int CrossSectionOffset(int window)
{
    return CrossSectionSide(window) == kRightSide ? window - 8 : window - 17;
}

int CrossSectionRecord(int window, int position, int spacing, int countRight, int countLeft)
{
    // Positions count from 0 and records from 1, hence the + 1. Window 6 at position 50 with
    // spacing 10 gives -2 * 10 + 50 + 1 = 31.
    const std::int64_t t = std::int64_t(CrossSectionOffset(window)) * spacing + position + 1;
    if (t < 1)
        return kNoSection;
    if (CrossSectionSide(window) == kRightSide)
        return t <= countRight ? int(t) : kNoSection;
    // The left samples follow the right ones in the array, so their index is shifted by the right
    // count.
    return t <= countLeft ? int(t + countRight) : kNoSection;
}

bool CrossSectionMirrored(int side, bool rightTurned, bool leftTurned)
{
    return side == kRightSide ? !rightTurned : leftTurned;
}

void StoreMidpoint(CondyleLine& line)
{
    line.cx = (line.x0 + line.x1) / 2.0;
    line.cy = (line.y0 + line.y1) / 2.0;
}

RenderBox UpdateRenderBox(CondyleLines& lines, int side, const VolumeExtent& volume, int axialLevel)
{
    CondyleLine& l = lines.Line(side);
    // Half the line's length, rounded to the nearest pixel. The midpoint is stored next because
    // the box is centred on it.
    const int e = int(l.Length() * 0.5 + 0.5);
    StoreMidpoint(l);
    RenderBox box;
    box.x0 = int(std::max(l.cx - e, 0.0));
    box.y0 = int(std::max(l.cy - e, 0.0));
    box.x1 = int(std::min(l.cx + e, double(volume.columns - 1)));
    box.y1 = int(std::min(l.cy + e, double(volume.rows - 1)));
    // Cut the width and height down to multiples of 4.
    box.x1 = box.x0 + std::max(box.x1 - box.x0 + 1, 0) / 4 * 4 - 1;
    // The box is inclusive, hence + 1 for the size and - 1 for the last row: rows 100 to 202 are
    // 103 high, cut to 100, so y1 becomes 199. A size under 4 ends at y0 - 1, an empty box.
    box.y1 = box.y0 + std::max(box.y1 - box.y0 + 1, 0) / 4 * 4 - 1;
    const double thickness = volume.sliceThickness > 0.0 ? volume.sliceThickness : 1.0;
    // Millimetres become slices here: at a thickness of 0.5 and level 100 the box runs from slice
    // 80 to 200, held within the volume.
    box.z0 = int(std::max(axialLevel - 10.0 / thickness, 0.0));
    box.z1 = int(std::min(axialLevel + 50.0 / thickness, double(volume.slices - 1)));
    return box;
}

void TurnLine(CondyleLines& lines, int side, std::uint8_t& turnFlag)
{
    const bool wasTurned = turnFlag != 0;
    turnFlag = wasTurned ? 0 : 1;
    CondyleLine& l = lines.Line(side);
    const int hx = int(l.x1 - l.x0) / 2;
    const int hy = int(l.y1 - l.y0) / 2;
    const double cx = l.x0 + hx, cy = l.y0 + hy;
    // The sign depends on the flag before the turn and on the side. An unturned right line from
    // (0, 0) to (100, 0) becomes (50, 50) to (50, -50); the second call has the opposite sign and
    // brings it back.
    double s = wasTurned ? 1.0 : -1.0;
    if (side == kLeftSide)
        s = -s;
    // (-hy, hx) already has the half-length of the line.
    const double vx = -hy * s, vy = hx * s;
    l.x0 = cx - vx;
    l.y0 = cy - vy;
    l.x1 = cx + vx;
    l.y1 = cy + vy;
}

void MoveHandle(CondyleLines& lines, int handle, const std::array<int, 4>& grab, int dx, int dy)
{
    if (handle < 1 || handle > 6)
        return;
    CondyleLine& l = lines.Line(SideOfHandle(handle));
    const int which = (handle - 1) % 3;   // 0 start, 1 middle, 2 end
    // Read before either end changes. An end drag leaves the ends mirrored about this whole-pixel
    // point, so repeated moves of one drag find the same midpoint and the line does not creep.
    const double mx = double(int((l.x0 + l.x1) / 2.0)), my = double(int((l.y0 + l.y1) / 2.0));
    switch (which) {
    case 0:
        // The offsets count from the start of the drag and are added to the grabbed ends, not to
        // the current ones, so they do not add up over repeated calls. With a midpoint at 100, a
        // start moved to 40 puts the end at 160.
        l.x0 = grab[0] + dx;
        l.y0 = grab[1] + dy;
        l.x1 = 2.0 * mx - l.x0;
        l.y1 = 2.0 * my - l.y0;
        break;
    case 1:
        l.x0 = grab[0] + dx;
        l.y0 = grab[1] + dy;
        l.x1 = grab[2] + dx;
        l.y1 = grab[3] + dy;
        break;
    default:
        l.x1 = grab[2] + dx;
        l.y1 = grab[3] + dy;
        l.x0 = 2.0 * mx - l.x1;
        l.y0 = 2.0 * my - l.y1;
        break;
    }
}

} // namespace vx::tmj
