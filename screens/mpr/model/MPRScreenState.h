// The MPR screen's state below its windows: the four windows' roles, the plane positions and slabs, the modes that
// exclude each other, the explore playback's speed, the measurement tables, the display-mode switch of the slice
// indicators, the cut paths and the status file "MPRScreen.bin".
//
// The windows: 0 the axial slab (top left), 1 the sagittal slab (top right, y mirrored), 2 the coronal slab (bottom
// left), 3 the explore view or the cut (bottom right). Each slab window carries two indicators that stand for the
// planes of the other two slab windows; the two indicators of one plane are twins.
//
// The status file, little-endian: the 64-byte title; the blocks of windows 0..3 (pan, zoom, filter mode, the slot's
// six window/level pairs, the two indicator states of a slab window, the distances and HU boxes); the polyline's and
// the line's 12-byte headers, each followed by the whole 98,316-byte path when its count is above 0; the two path
// windows, the two mode bytes and the three positions. The reader checks every value before it changes anything
// (counts within the tables, path counts and windows, positions inside the volume, slab widths within the screen's
// largest slab, the indicators' display records, zooms and pans): a file that fails a check is refused whole. A file
// that ends early applies what it holds and reads as incomplete.
#pragma once

#include "platform/WinTypes.h"
#include "screens/implant/model/PanoStatusFiles.h"
#include "volume/study/ViewWindowLevel.h"

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>

namespace vx::mpr {

using vx::pano::MeasurementRecord;
using vx::pano::SlotMeasurements;

inline constexpr int kWindowCount = 4;
inline constexpr int kAxialWindow = 0;
inline constexpr int kSagittalWindow = 1;
inline constexpr int kCoronalWindow = 2;
inline constexpr int kExploreWindow = 3;

// The view slot, view name and frame colour (COLORREF, 0x00BBGGRR) of each window.
int WindowSlot(int window);
const char16_t* WindowViewName(int window, bool explore);
COLORREF WindowColour(int window);
// The window whose view slot is `slot`, -1 for none.
int WindowOfSlot(int slot);

inline constexpr char kMPRStatusFileName[] = "MPRScreen.bin";
inline constexpr char kMPRStatusTitle[] = "Lumora MPR Window Statusfile Version 6.0";

// Commands of the screen and its menus.
inline constexpr UINT ID_MPR_IRREGULAR = 35220;
inline constexpr UINT ID_MPR_LINE = 35221;
inline constexpr UINT ID_MPR_HU_STATISTICS = 35224;
inline constexpr UINT ID_MPR_DISTANCE = 35223;
inline constexpr UINT ID_MPR_EXPLORE = 35098;
inline constexpr UINT ID_MPR_EXPLORE_SPEED = 35099;
inline constexpr UINT ID_MPR_RESET_ROTATION = 35222;
inline constexpr UINT ID_MPR_REMOVE_MEASUREMENT = 35227;
inline constexpr UINT ID_MPR_REMOVE_ALL_MEASUREMENTS = 35226;
inline constexpr UINT ID_MPR_TOGGLE_MEASUREMENTS = 35225;
inline constexpr UINT ID_MPR_INITIAL_REFRESH = 6244;
inline constexpr UINT ID_MPR_SCREEN_CLOSED = 6332;
inline constexpr UINT IDR_MPR_MENU = 5595;
inline constexpr UINT IDR_MPR_DISTANCE_MENU = 5602;
inline constexpr UINT IDR_MPR_HU_MENU = 5603;
inline constexpr UINT kActivateDistancesText = 5626;
inline constexpr UINT kActivateHuText = 5625;
inline constexpr UINT kExploreTimer = 1001;

// --- Cut paths --------------------------------------------------------------------------------------------------

inline constexpr int kMaxPathPoints = 8192;
inline constexpr int kMaxLinePoints = 2;
inline constexpr int kPathRecordSize = 98316;   // 8,193 entries of 12 bytes
inline constexpr int kPathHeaderSize = 12;

struct PathPoint {
    std::int32_t x = 0, y = 0, z = 0;
};

// Entry 0 holds the count (and 8 spare bytes, kept as read); entries 1..count the points in drawing order. A count of
// -1 or 0: no path.
struct MPRCutPath {
    std::int32_t count = -1;
    std::array<std::int32_t, 2> spare{};
    std::array<PathPoint, kMaxPathPoints> points{};   // points[i] is entry i + 1

    bool HasPoints() const { return count > 0; }
};
// Appends a point while the path holds fewer than `limit` points (a path without points starts at one); FALSE when
// it is full.
bool AppendPathPoint(MPRCutPath& path, PathPoint point, int limit = kMaxPathPoints);

// --- Indicators ---------------------------------------------------------------------------------------------------

// What the screen keeps of a slice indicator (40 bytes in the file): its display record, the plane position it shows,
// its thickness (mm and voxels), its spacing (mm) and its band width (voxels).
struct IndicatorState {
    ViewModeRecord mode{1, 2, 0};
    std::int32_t position = 0;
    double thicknessMm = 0.0;
    std::int32_t thickness = 1;
    double spacingMm = 0.0;
    std::int32_t bandWidth = 1;
};
inline constexpr int kIndicatorStateSize = 40;

// Which window and which of its two indicators (0 first, 1 second) stand for a plane, and the plane of each.
struct IndicatorRef {
    int window;
    int which;
};
// The plane window (1 sagittal, 2 coronal, 0 axial) an indicator of a slab window stands for.
int IndicatorPlane(int window, int which);
// The other indicator of the same plane.
IndicatorRef IndicatorTwin(int window, int which);
// The indicator whose record chooses a slab window's window/level pair and, after a status read, its display mode:
// window 0 by window 1's second, window 1 by window 0's first, window 2 by window 0's second.
IndicatorRef PairIndicatorOf(int window);

// --- The screen state ---------------------------------------------------------------------------------------------

inline constexpr int kStoredWindowLevelPairs = 6;

struct MPRWindowState {
    QPoint pan;
    double zoom = -1.0;
    std::int32_t filterMode = 1;
    std::array<WindowLevelPair, kStoredWindowLevelPairs> pairs{};
    bool hasIndicators = false;             // windows 0-2 once their first paint made them
    std::array<IndicatorState, 2> indicators{};
    SlotMeasurements measurements;          // distances slots 1..9, HU boxes slots 1..4
};

struct MPRStatus {
    std::array<MPRWindowState, kWindowCount> windows{};
    MPRCutPath irregularPath;
    MPRCutPath linePath;
    std::int32_t irregularWindow = -1;
    std::int32_t lineWindow = -1;
    std::uint8_t irregularCut = 0;
    std::uint8_t lineCut = 0;
    std::int32_t axialPos = 0;
    std::int32_t sagittalPos = 0;
    std::int32_t coronalPos = 0;
};

// The volume the positions and paths are checked against.
struct MPRStatusLimits {
    int columns = 0;
    int rows = 0;
    int slices = 0;
    int maxSlab = 1;   // the screen's largest slab in voxels
};

struct MPRStatusRead {
    bool accepted = false;   // the title matched and every value passed its check: what was read is applied
    bool complete = false;   // every block, the path part and the coronal position were read
};

QByteArray WriteMPRStatus(const MPRStatus& state);
// Checks the whole of `bytes` against `limits`; when it passes, applies what it holds to `state` by the shared rules
// (a stored window applies from 2, a level from -1000; a zoom below 0.1 means "fit"). A refused file leaves `state`
// as it was.
MPRStatusRead ReadMPRStatus(const QByteArray& bytes, const MPRStatusLimits& limits, MPRStatus& state);

// --- Modes ---------------------------------------------------------------------------------------------------------

// The modes of which at most one is on.
struct MPRModes {
    bool explore = false;
    bool irregular = false;
    bool line = false;
    bool hu = false;
    bool distance = false;
    bool measureArmed = false;
};
enum class ModeKind { Explore, Irregular, Line, HU, Distance };
// Toggles `kind`; turning it on turns every other mode off. Returns the new state of `kind`.
bool ToggleMode(MPRModes& modes, ModeKind kind);

// --- Explore playback ----------------------------------------------------------------------------------------------

inline constexpr int kDefaultExploreInterval = 10;
inline constexpr double kExploreStepDegrees = 3.0;
// The speed in per cent shown for an interval: 100 - trunc((interval - 10) / 9.9).
int ExploreSpeedOfInterval(int intervalMs);
// The interval of a speed text: its leading decimal number (0 when there is none) kept in 0..100, then
// 10 + trunc(9.9 x (100 - v)) ms.
int ExploreIntervalOfText(const QString& text);
// One playback step of the angle about z: +3 degrees, kept below 360.
double NextExploreAngle(double angleDegrees);

// --- Measurements ------------------------------------------------------------------------------------------------

inline constexpr int kMaxHuBoxes = 4;
inline constexpr int kMaxDistances = 9;

// Every record active with an empty label, both counts 0.
void ResetMeasurements(SlotMeasurements& slot);
// Which kind the context menu's label hit found.
struct MeasurementHit {
    int distance = -1;   // slot 1..count, -1 none
    int hu = -1;
};
// "Remove Measurement": the hit distance (else the hit HU box) goes, the later ones move down and recolour; the hit
// is cleared.
void RemoveHitMeasurement(SlotMeasurements& slot, MeasurementHit& hit);
// "Remove All Measurements": the hit kind's count becomes 0.
void RemoveAllHitMeasurements(SlotMeasurements& slot, const MeasurementHit& hit);
// "(In)activate All Measurements": every slot of the hit kind takes the opposite of slot 1's flag.
void ToggleHitMeasurements(SlotMeasurements& slot, const MeasurementHit& hit);

// --- Display mode of the indicators --------------------------------------------------------------------------------

// The six indicators' records, [window][which] for windows 0-2.
using IndicatorModes = std::array<std::array<ViewModeRecord, 2>, 3>;
struct DisplayModeSwitch {
    bool found = false;      // an indicator had its menu open
    IndicatorRef indicator{-1, -1};
    bool changed = false;    // its mode differed: the plane window is computed again
    int planeWindow = -1;
};
// "Show as MIP" (0) / "Show as Radiograph" (1): the first indicator (window 0 first, 0 second, 1 first, ...) whose
// menu was open is the one; when its mode differs, it and its twin take the mode. `menuOpen` is cleared for it.
DisplayModeSwitch SwitchDisplayMode(IndicatorModes& modes, std::array<std::array<bool, 2>, 3>& menuOpen, int mode);

} // namespace vx::mpr
