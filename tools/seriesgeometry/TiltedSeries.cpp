/*
 * Describes a phantom box in air, works out its size in millimetres from the study's settings, and
 * measures the box that appears in a set of slices. TrueBoxSize takes its slice step from
 * TrueSliceSpacing, so its result can be compared with what MeasureBox finds after loading. The
 * functions keep no state between calls; the StudySpec carries everything from the first to the
 * next two.
 */
#include "tools/seriesgeometry/TiltedSeries.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vx::seriesgeometry {

studygen::StudySpec TiltedBoxStudy(const TiltedSeries& series, int columns, int rows, int slices, double pixelMm,
                                   double stepMm)
{
    studygen::StudySpec spec;
    studygen::PhantomSpec& p = spec.phantom;
    p.kind = studygen::PhantomKind::Box;
    p.noise = false;
    p.value = 1000;
    p.background = studygen::kAirValue;
    p.columns = columns;
    p.rows = rows;
    p.slices = slices;
    p.voxelSizeMm = pixelMm;
    p.sliceSpacingMm = stepMm;
    p.threads = 2;
    // For 64 x 64 x 18 the bounds are columns 16 to 48, rows 26 to 38 and slices 3 to 15.
    // TrueBoxSize takes maximum minus minimum, so that is 32 x 12 x 12 voxels.
    p.boxMin[0] = columns / 4;
    p.boxMax[0] = columns - columns / 4;
    p.boxMin[1] = rows / 2 - rows / 10;
    p.boxMax[1] = rows / 2 + rows / 10;
    p.boxMin[2] = slices / 6;
    p.boxMax[2] = slices - slices / 6;
    spec.gantryTiltDeg = series.tiltDeg;
    spec.tiltedOrientation = series.tiltedOrientation && series.tiltDeg != 0.0;
    spec.multiFrame = series.multiFrame;
    spec.compressed = false;
    return spec;
}

double TrueSliceSpacing(const studygen::StudySpec& spec)
{
    // The positions step by the thickness rounded down to micrometres.
    const double step = std::floor(spec.phantom.sliceSpacingMm * 1000.0) / 1000.0;
    if (!spec.tiltedOrientation)
        return step;
    // At 18.5 degrees a 2.5 mm step leaves about 2.371 mm between slice planes.
    return step * std::cos(spec.gantryTiltDeg * std::numbers::pi / 180.0);
}

BoxSize TrueBoxSize(const studygen::StudySpec& spec)
{
    const studygen::PhantomSpec& p = spec.phantom;
    return {(p.boxMax[0] - p.boxMin[0]) * p.voxelSizeMm, (p.boxMax[1] - p.boxMin[1]) * p.voxelSizeMm,
            (p.boxMax[2] - p.boxMin[2]) * TrueSliceSpacing(spec)};
}

BoxSize MeasureBox(const short* const* slices, int columns, int rows, int count, double pixelMm, double sliceSpacingMm)
{
    int low[3] = {columns, rows, count};
    // -1 survives only when no sample is above 0, which the check after the loops relies on.
    int high[3] = {-1, -1, -1};
    for (int z = 0; slices && z < count; ++z) {
        const short* slice = slices[z];
        for (int y = 0; slice && y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                if (slice[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(x)]
                    <= 0)
                    continue;
                const int at[3] = {x, y, z};
                for (int a = 0; a < 3; ++a) {
                    low[a] = std::min(low[a], at[a]);
                    high[a] = std::max(high[a], at[a]);
                }
            }
        }
    }
    if (high[0] < 0)
        return {};
    // Both ends are inclusive here, hence the 1: columns 16 to 47 make 32.
    return {(high[0] - low[0] + 1) * pixelMm, (high[1] - low[1] + 1) * pixelMm,
            (high[2] - low[2] + 1) * sliceSpacingMm};
}

} // namespace vx::seriesgeometry
