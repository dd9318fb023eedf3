// The TMJ screen's condyle geometry below its windows: the two condyle lines on the axial image (line 0 the right
// condyle's, line 1 the left's), the sample array the views are cast from, the 3D sub-box of each joint, the quarter
// turn of a line and the drag of its handles.
//
// The lines record is 192 bytes, stored byte for byte in the status file: three blocks of eight doubles (start x0 y0,
// end x1 y1, midpoint cx cy, unit direction ux uy), block 0 the right line, block 1 the left, block 2 always zero.
//
// The sample array holds 64-byte records of eight doubles. Record 0 holds countR and countL (the sample counts of the
// two lines, n + 1 with n = (int)length + 1); records 1 .. countR are the right line's samples, G = 0 .. nR, one
// pixel apart from its start; the left line's follow. A sample holds the perpendicular segment's start a = P - hN and
// end b = P + hN (h half the view length), the point P on the line and the unit normal N = (-uy, ux).
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <vector>

namespace vx::tmj {

inline constexpr int kRightSide = 0;
inline constexpr int kLeftSide = 1;
inline constexpr int kLinesRecordSize = 192;
// A cross-section that shows nothing.
inline constexpr int kNoSection = 9999;
inline constexpr double kNoDistance = -9999.0;
// A slice control's thickness and spacing in pixels lie in 1..100 (the drags' range).
inline constexpr int kMaxControlPixels = 100;

struct CondyleLine {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    double cx = 0.0, cy = 0.0;
    double ux = 0.0, uy = 0.0;

    double Length() const;
};

struct CondyleLines {
    std::array<CondyleLine, 3> blocks{};   // block 2 stays zero

    CondyleLine& Line(int side) { return blocks[std::size_t(side)]; }
    const CondyleLine& Line(int side) const { return blocks[std::size_t(side)]; }
};

// The default lines for a study of `columns` columns, each value scaled from a 512-column study and truncated.
CondyleLines DefaultCondyleLines(int columns);

QByteArray EncodeCondyleLines(const CondyleLines& lines);
// The record in the first 192 bytes of `bytes` (FALSE when there are fewer).
bool DecodeCondyleLines(QByteArrayView bytes, CondyleLines& lines);
// A stored record is taken only when all of its values are finite and both end points of both lines lie in the
// axial image (0 <= x < columns, 0 <= y < rows).
bool CondyleLinesUsable(const CondyleLines& lines, int columns, int rows);

// 70 mm in pixels (the perpendicular segment's length, the cross-sections' width) and the condyle slab in pixels.
int CondyleViewLength(double voxelSize);
int CondyleSlabPixels(double slabMm, double voxelSize);
inline int RoundUp4(int v) { return (v + 3) / 4 * 4; }

struct CondyleSample {
    double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;
    double px = 0.0, py = 0.0;
    double nx = 0.0, ny = 0.0;
};
static_assert(sizeof(CondyleSample) == 64);

struct CondyleSamples {
    std::vector<CondyleSample> records;   // record 0 holds the counts in ax (countR) and ay (countL)

    int CountRight() const { return records.empty() ? 0 : int(records[0].ax); }
    int CountLeft() const { return records.empty() ? 0 : int(records[0].ay); }
    // The sample count of a side.
    int Count(int side) const { return side == kRightSide ? CountRight() : CountLeft(); }
    // The record of step L (1 .. count) of a side.
    const CondyleSample& Record(int side, int step) const
    {
        return records[std::size_t(side == kRightSide ? step : step + CountRight())];
    }
};

// Rebuilds the sample array from both lines and stores each line's unit direction. A line of length 0 keeps the
// direction it had (normalised); one that never had a direction takes (1, 0).
CondyleSamples BuildCondyleSamples(CondyleLines& lines, int viewLength);

// The column of a condyle view's image (width `imageWidth`) that step L of `count` samples goes to.
inline int CondyleViewColumn(int imageWidth, int count, int step) { return (imageWidth - count) / 2 + step - 1; }

// Cross-section window i (4..12 right, 13..21 left): its side, its offset k (-4..4) and the record it shows for the
// section control's position and spacing (pixels), or kNoSection when it falls outside its line's samples.
int CrossSectionSide(int window);
int CrossSectionOffset(int window);
int CrossSectionRecord(int window, int position, int spacing, int countRight, int countLeft);
// Whether a side's cross-sections are mirrored: the right side's unless turned, the left side's when turned.
bool CrossSectionMirrored(int side, bool rightTurned, bool leftTurned);
// The distance of a section from the midline in mm.
inline double MidlineDistance(double px, int archFrontX, double voxelSize) { return (px - archFrontX) * voxelSize; }

// A joint's 3D sub-box in voxels (inclusive).
struct RenderBox {
    int x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
};
struct VolumeExtent {
    int columns = 0, rows = 0, slices = 0;
    double sliceThickness = 1.0;
};
// The square around the side's midpoint (stored in the record) whose side is the line's length, its width and height
// cut down to multiples of 4, from 10 mm on one side of the axial level to 50 mm on the other.
RenderBox UpdateRenderBox(CondyleLines& lines, int side, const VolumeExtent& volume, int axialLevel);
// Stores the line's midpoint (cx, cy) in its record.
void StoreMidpoint(CondyleLine& line);

// Turns the side's line by a quarter turn about its (integer-halved) midpoint and inverts its turn flag; the two
// sides turn in opposite senses, so a second turn restores the direction.
void TurnLine(CondyleLines& lines, int side, std::uint8_t& turnFlag);

// The handles of the axial window: 1 start, 2 middle, 3 end of the right line, 4..6 the same of the left line. The
// side whose line a handle belongs to:
inline constexpr int SideOfHandle(int handle) { return handle <= 3 ? kRightSide : kLeftSide; }

// Moves a handle. `grab` holds both end points of the handle's line (x0, y0, x1, y1) as they were when the drag began; an end handle
// moves its end point and sets the other at the mirror image about the current (truncated) midpoint, the middle
// handle moves the whole line.
void MoveHandle(CondyleLines& lines, int handle, const std::array<int, 4>& grab, int dx, int dy);

} // namespace vx::tmj
