// The Implant screen's measurements and the small services that tie its panes together, below the windows: the
// places of the distance and HU records of the panes and sections, their lengths (flat, along the curve, true 3-D
// through the arch normals), the label texts, the panoramic position of a volume point, the wheel and key steps, the
// curve sample under a control point and the marking buttons' rule.
//
// Lengths and areas use each image axis' own spacing: an axial picture is voxel size by voxel size, a panoramic or
// cross-section picture is one curve or normal sample (voxel size) across by one slice (slice spacing) down.
#pragma once

#include "screens/implant/model/ImplantStatusFile.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vx::implant {

using vx::pano::MeasurementRecord;

// --- The record's fields ---------------------------------------------------------------------------------------

struct LabelRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The 44-byte record as fields; Pack keeps the three padding bytes of the record it writes into.
struct Measurement {
    bool active = true;
    std::int32_t number = 0;
    std::uint32_t colour = 0;
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    LabelRect label;
};
Measurement Unpack(const MeasurementRecord& record);
void Pack(const Measurement& m, MeasurementRecord& record);

// The colour of measurement slot k (0..9): entry 0 is black, then red, cyan, green, yellow, pink, peach, rose,
// orange and light green (0x00BBGGRR).
std::uint32_t SlotColour(int slot);

// --- Places and limits -----------------------------------------------------------------------------------------

inline constexpr int kPaneDistanceLimit = 9;
inline constexpr int kPaneHuLimit = 4;
inline constexpr int kSectionDistanceLimit = 4;
inline constexpr int kSectionHuLimit = 2;

// A list of records with its count: slot 0 is scratch, measurements occupy slots 1..count.
struct RecordList {
    MeasurementRecord* records = nullptr;
    std::int32_t* count = nullptr;
    int limit = 0; // the most measurements the list holds (one less than its slots)
};
RecordList PaneDistances(vx::pano::SlotMeasurements& slot);
RecordList PaneHuBoxes(vx::pano::SlotMeasurements& slot);
RecordList SectionDistances(SectionMeasurements& section);
RecordList SectionHuBoxes(SectionMeasurements& section);

// Starts a measurement at image point (x, y): the count grows by one; when it would pass the limit the oldest is
// dropped (every record moves down one slot and takes its new slot's colour). The new record takes the last slot,
// its colour and number, both corners at the point, active. Returns its slot.
int StartMeasurement(const RecordList& list, int x, int y);
// Removes slot s (1..count): the later records move down and take their new slots' colours. FALSE when s is none.
bool RemoveMeasurement(const RecordList& list, int s);
// Every slot 1..limit takes the opposite of slot 1's active flag.
void ToggleMeasurementsActive(const RecordList& list);
// Every slot 1..limit active (a measuring mode was turned on).
void ActivateAllSlots(const RecordList& list);
// The first slot 1..count whose label holds the client point, -1 none.
int HitTestLabel(const RecordList& list, int x, int y);

// --- Lengths ---------------------------------------------------------------------------------------------------

// The straight length of a record in mm, with the spacing of the picture's columns and rows.
double DistanceMm(const Measurement& m, double columnSpacing, double rowSpacing);

struct VolumePoint {
    double x = 0.0, y = 0.0, z = 0.0;
};

// A panoramic end point counts for the true 3-D length only 20 columns in from either side and 8 rows above the
// bottom of the image.
bool PanoEndUsable(int x, int y, int width, int height);
// The volume point of panoramic column `column` and slice `slice`: the midpoint of that column's arch normal segment
// at that slice. FALSE without such a normal.
bool PanoPointToVolume(const vx::pano::ArchTables& jaw, int column, int slice, VolumePoint& out);
// The true 3-D length of a panoramic record in mm (rows of the record are slices from `firstRow`), or none when an
// end is not usable or has no volume point, or the length is not above 0.1 mm.
std::optional<double> TrueDistanceMm(const vx::pano::ArchTables& jaw, const Measurement& m, int width, int height,
                                     int firstRow, double voxelSize, double sliceSpacing);

// --- HU statistics ---------------------------------------------------------------------------------------------

struct HuStatistics {
    bool defined = false; // pixels were taken
    std::int64_t count = 0;
    std::int16_t mean = 0;
    double sd = 0.0;
    int minimum = 100000;
    int maximum = -100000;
    double areaMm2 = 0.0;
};
// The statistics of the image pixels inside the ordered rectangle (bounds included), clamped to the image; none when
// it lies wholly outside on one axis. The area is the pixel count times the two axes' spacing.
HuStatistics RectangleStatistics(const short* image, int width, int height, const Measurement& m,
                                 double columnSpacing, double rowSpacing);

// --- Label texts -----------------------------------------------------------------------------------------------

// A cross-section's distance label: "%d - %3.2f mm", or without the number when the section has one distance.
QString SectionDistanceText(int position, int count, double mm);
// A cross-section's HU label lines.
QStringList SectionHuLines(const HuStatistics& s);
// A pane's distance label lines. Axial: the flat length. Panoramic: the curved and the true 3-D length (Zavrin: the
// true 3-D length only). The "n - " prefix only when the pane holds more than one distance.
enum class PaneKind { Axial, Panoramic, Zavrin };
QStringList PaneDistanceLines(PaneKind kind, int position, int count, double flatMm, std::optional<double> trueMm);
// A pane's HU label lines (no area on the Zavrin pane).
QStringList PaneHuLines(const HuStatistics& s, bool zavrin);

// --- Panoramic position of a volume point ------------------------------------------------------------------------

struct PanoPosition {
    double column = -999.0; // the arch normal's index, -999 none
    double offset = 0.0;    // the normal's midpoint row offset from the first normal's, times the panoramic zoom
    double row = 0.0;       // the slice
};
// Searches normals 1..count-4 for the midpoint nearest (x, y); none without a table of at least five normals.
// Returns the normal's index or -1.
int VolumeToPano(const vx::pano::ArchTables& jaw, double x, double y, double z1, double z2, double panoZoom,
                 PanoPosition& out);

// The curve sample (1..count) nearest (x, y), ties to the lower index; -1 without samples.
int FindSampleNear(const std::vector<vx::pano::ArchSample>& curve, double x, double y);
// The arch normal whose rounded midpoint is nearest (x, y) among the first `records`; -1 none.
int FindNearestNormal(const std::vector<vx::pano::ArchNormal>& normals, int records, int x, int y);

// --- Wheel and key steps -----------------------------------------------------------------------------------------

// Wheel notches: delta / 120, truncated.
inline int WheelNotches(int delta) { return delta / 120; }
// The centre section's new position for the wheel over the panoramic pane: the marker's spacing in samples (30x with
// Ctrl, 10x with Shift) per notch, kept inside 0..curveLength-1.
int SectionWheelPosition(int position, double spacingMm, double voxelSize, int delta, bool ctrl, bool shift,
                         int curveLength);
// The axial slice for the wheel over a cross-section or the axial pane: one slice per notch down the volume (30x Ctrl,
// 10x Shift), kept inside 0..slices-1.
int AxialWheelSlice(int slice, int delta, bool ctrl, bool shift, int slices);
// The 3-D thresholds' shift: 20 (2 with Shift, 100 with Ctrl), negative for a delta not above 0.
int ThresholdWheelShift(int delta, bool ctrl, bool shift);
// A control point's move along the normal direction (dx, dy): (2 x delta) / 120 steps, truncated per axis.
struct PointShift {
    int dx = 0, dy = 0;
};
PointShift WheelPointShift(int delta, double dx, double dy);

// Which of the marking buttons show: "Left Canal" with two marks (0 < x < columns) at x >= columns / 2, "Right Canal"
// with two below columns / 2, "Both Canals" with more than three marks and both others shown.
struct MarkingButtons {
    bool left = false, right = false, both = false;
};
MarkingButtons MarkingButtonsFor(const std::vector<VolumePoint>& marks, int columns);

// The in-plane preview of a picture turned by `degrees` about its centre (pixels whose source is outside are 0).
void RotatePicture(const std::uint8_t* source, std::uint8_t* target, int width, int height, int bytesPerPixel,
                   double degrees);

} // namespace vx::implant
