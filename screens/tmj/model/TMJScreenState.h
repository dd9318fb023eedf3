// The TMJ screen's layout and its status file "TMJScreen.bin", below the windows.
//
// The windows: 0 the lateral overview with the level control, 1 and 2 the right and left condyle views with their
// section controls, 3 the axial slab with the condyle lines, 4..12 the right cross-sections, 13..21 the left ones,
// 22 the spare window under the 3D view.
//
// The status file, little-endian: the 64-byte title, then one record per window 0..22: pan x and y (int32), the zoom
// (double: windows 0-2 their base zoom, window 3 the axial zoom, 4..22 the cross-section zoom), the filter mode
// (int32), the six window/level pairs of the window's view slot (int16 window, int16 level); windows 0-2 add their
// control's 56-byte block, window 3 the two turn flags and the 192-byte lines record. 1438 bytes in all.
//
// Reading: every field read whole is applied, a file cut short keeps the rest. The control blocks' display records
// index the window/level tables and their positions the volume: a file whose values fail those checks is refused
// whole. Zooms, pans, thicknesses and spacings are mended (base zooms by the shared rule, the axial and cross-section
// zooms outside 0.25..5 to 2.5, sizes below 1 pixel to 1, pans kept within the shared limit); a lines record is taken
// only when it is usable, else the lines stay and both turn flags are cleared.
#pragma once

#include "screens/tmj/model/TMJGeometry.h"
#include "volume/study/ViewWindowLevel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QPoint>
#include <QRect>

#include <array>
#include <cstdint>

namespace vx::tmj {

inline constexpr int kTMJWindowCount = 23;
inline constexpr int kOverviewWindow = 0;
inline constexpr int kAxialWindow = 3;
inline constexpr int kSpareWindow = 22;

// --- Layout --------------------------------------------------------------------------------------------------------

// The 23 windows' rectangles in a client area of `width` x `height` (QRect: right() and bottom() inclusive).
std::array<QRect, kTMJWindowCount> LayoutWindows(int width, int height);

// --- Status file ---------------------------------------------------------------------------------------------------

inline constexpr char kTMJStatusFileName[] = "TMJScreen.bin";
inline constexpr char kTMJStatusTitle[] = "Lumora TMJ Window Statusfile Version 2.0";
inline constexpr int kSliceControlBlockSize = 56;
inline constexpr int kTMJStatusSize = 1438;
inline constexpr double kDefaultViewZoom = 2.5;   // the axial and cross-section zooms
inline constexpr double kMinViewZoom = 0.25;
inline constexpr double kMaxViewZoom = 5.0;

// A level or section control's stored block.
struct SliceControlBlock {
    ViewModeRecord mode{0, 0, 0};   // display mode (0 MIP, 1 radiograph), jaw, view slot
    std::int32_t position = 0;
    double thicknessMm = 0.0;
    std::int32_t thickness = 1;
    double spacingMm = 0.0;
    std::int32_t spacing = 1;
    double scale = 1.0;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
};

struct TMJWindowStatus {
    QPoint pan;
    double zoom = -1.0;       // windows 0-2: the base zoom; the others use the screen's zooms below
    std::int32_t filterMode = 1;
    std::array<WindowLevelPair, 6> pairs{};
};

struct TMJStatus {
    std::array<TMJWindowStatus, kTMJWindowCount> windows{};
    std::array<SliceControlBlock, 3> controls{};   // windows 0, 1, 2
    double axialZoom = kDefaultViewZoom;
    double crossSectionZoom = kDefaultViewZoom;
    std::uint8_t rightTurned = 0;
    std::uint8_t leftTurned = 0;
    CondyleLines lines;
};

QByteArray WriteTMJStatus(const TMJStatus& status);

struct TMJStatusLimits {
    int columns = 0;
    int rows = 0;
    int slices = 0;
};
struct TMJStatusRead {
    bool accepted = false;   // the title matched and every check passed: what was read is applied
    bool complete = false;   // all 23 records were read whole
    bool linesTaken = false;
};
// Reads `file` into a copy of `status` and applies the copy only when accepted.
TMJStatusRead ReadTMJStatus(QByteArrayView file, const TMJStatusLimits& limits, TMJStatus& status);

} // namespace vx::tmj
