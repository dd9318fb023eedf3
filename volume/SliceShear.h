// The shear of a stack of slices: how far the slices' positions move within the slice plane per millimetre along the
// slice normal. A gantry-tilted series keeps its axial orientation while each slice's position moves along y with its
// height, so a volume stacked by position alone shows the anatomy sheared.
#pragma once

#include <array>
#include <vector>

namespace vx::load {

using SlicePoint = std::array<double, 3>;

// The shear above which a stack counts as sheared: 0.001 mm in the plane per mm along the normal (about 0.06 degrees,
// well below any real gantry tilt, above the rounding of positions written with a few decimals).
inline constexpr double kShearLimit = 0.001;

struct SliceShear {
    bool sheared = false;      // the positions do not follow the normal
    double rowShift = 0.0;     // mm along the row direction per mm along the normal
    double columnShift = 0.0;  // mm along the column direction per mm along the normal
    double angleDeg = 0.0;     // the tilt between the stack's axis and the normal
};

// Measures the shear of the slices at `positions` (Image Position (Patient), in slice order) under the orientation
// (Image Orientation (Patient): the row direction, then the column direction). Fewer than two slices, slices at one
// height along the normal or an orientation whose directions are zero or parallel give no shear.
SliceShear MeasureSliceShear(const std::vector<SlicePoint>& positions, const std::array<double, 6>& orientation);

// The in-plane offset of each slice from the first one, in millimetres along the row and the column directions:
// what a gantry tilt moved it by. Positions and orientation as above; an orientation whose directions are zero or
// parallel gives no offsets.
std::vector<std::array<double, 2>> InPlaneOffsets(const std::vector<SlicePoint>& positions,
                                                  const std::array<double, 6>& orientation);

// The height of each slice along the slice normal (its position . normal), in slice order, the normal taken the way
// the stack runs down (the first slice is the highest). Once a sheared stack's slices are moved back into place, this
// is where each lies along the axis it is stacked on: a tilted gantry's table steps are longer than that by
// 1 / cos(tilt). For axial slices it is the third coordinate. Empty for an orientation whose directions are zero or
// parallel, or a position that is not a finite number.
std::vector<double> HeightsAlongNormal(const std::vector<SlicePoint>& positions,
                                       const std::array<double, 6>& orientation);

// Moves the samples of one slice within its plane: afterwards sample (x, y) holds what the slice had at
// (x + dx, y + dy), bilinearly weighted and rounded, and `fill` where that place lies outside the slice. A sheared
// stack comes into true place when every slice is moved back by its own offset.
void ShiftSliceSamples(short* slice, int columns, int rows, double dx, double dy, short fill);

} // namespace vx::load
