// Gantry-tilted series holding a box of known size, for the tests and the benchmark that measure what the loader
// makes of them. Scanners write a tilted gantry two ways: axial slices whose positions move along y with their height
// (the slices lie one table step apart along their normal), or slices whose orientation carries the tilt while their
// positions step straight down z (they lie step x cos(tilt) apart along their normal). Loaded, the box must keep its
// size along all three axes of the volume.
//
//     TiltedSeries series{"tilted slices", 18.5, true, false};
//     vx::studygen::StudySpec spec = TiltedBoxStudy(series, 64, 64, 18, 0.5, 2.5);
//     ... write it, load it ...
//     BoxSize seen = MeasureBox(slices, columns, rows, count, pixelMm, loadedSliceSpacingMm);   // against TrueBoxSize(spec)
#pragma once

#include "tools/studygen/StudyWriter.h"

#include <string>

namespace vx::seriesgeometry {

struct TiltedSeries {
    std::string name;
    double tiltDeg = 0.0;             // 0: an untilted series
    bool tiltedOrientation = false;   // the tilt in the slices' orientation, the table stepping along z
    bool multiFrame = false;          // one multi-frame file, each frame's position in its own functional group
};

// A study of `slices` slices of columns x rows pixels of `pixelMm`, their positions `stepMm` apart along z, holding a
// box (1000 in air -1000, no noise) in the middle of the slices' own grid: half the columns wide, a fifth of the rows
// deep, and the slices but a sixth at either end tall. A tilt of up to about 20 degrees over steps ten times the pixel
// spacing keeps it inside the field in every slice.
studygen::StudySpec TiltedBoxStudy(const TiltedSeries& series, int columns, int rows, int slices, double pixelMm,
                                   double stepMm);

// The distance (mm) between neighbouring slices of the study along their normal.
double TrueSliceSpacing(const studygen::StudySpec& spec);

struct BoxSize {
    double x = 0.0;   // mm across the columns
    double y = 0.0;   // mm across the rows
    double z = 0.0;   // mm across the slices
};

// The box's true size in the study.
BoxSize TrueBoxSize(const studygen::StudySpec& spec);

// The size of the bounding box of the samples above 0 in `count` slices of columns x rows samples, with pixels
// `pixelMm` wide and slices `sliceSpacingMm` apart; 0 along every axis when no sample is above 0.
BoxSize MeasureBox(const short* const* slices, int columns, int rows, int count, double pixelMm, double sliceSpacingMm);

} // namespace vx::seriesgeometry
