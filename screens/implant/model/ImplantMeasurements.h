// The Implant screen's measurements and the small services that tie its panes together, below the windows: the
// places of the distance and HU records of the panes and sections, their lengths (flat, along the curve, true 3-D
// through the arch normals), the label texts, the panoramic position of a volume point, the wheel and key steps, the
// curve sample under a control point and the marking buttons' rule.
//
// Lengths and areas use each image axis' own spacing: an axial picture is voxel size by voxel size, a panoramic or
// cross-section picture is one curve or normal sample (voxel size) across by one slice (slice spacing) down.
#pragma once

#include "screens/implant/model/ImplantStatusFile.h"
#include "screens/pipeline/model/Measurements.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class CVolumeRotation;

namespace vx::implant {

using vx::pano::MeasurementRecord;

// --- Places ------------------------------------------------------------------------------------------------------

// A table of records with its count (slot 0 is scratch, measurements occupy 1..count; the table's size sets the
// limit: 9 distances and 4 rectangles per pane, 4 and 2 per cross-section).
struct RecordList {
    std::span<MeasurementRecord> records;
    std::int32_t* count = nullptr;
};
RecordList PaneDistances(vx::pano::SlotMeasurements& slot);
RecordList PaneHuBoxes(vx::pano::SlotMeasurements& slot);
RecordList SectionDistances(SectionMeasurements& section);
RecordList SectionHuBoxes(SectionMeasurements& section);
int Limit(const RecordList& list);
// The shared record operations on such a table.
inline int AddTo(const RecordList& l, int x, int y) { return vx::measure::AddMeasurement(l.records, *l.count, x, y); }
inline bool RemoveFrom(const RecordList& l, int place) { return vx::measure::RemoveMeasurement(l.records, *l.count, place); }
inline int HitTestLabel(const RecordList& l, int x, int y) { return vx::measure::HitTestLabel(l.records, *l.count, x, y); }
inline int UsedCount(const RecordList& l) { return vx::measure::UsableCount(l.records, *l.count); }

// A table as it stood before a distance was started in it.
struct RecordListCopy {
    std::vector<MeasurementRecord> records;
    std::int32_t count = 0;
};
RecordListCopy CopyOf(const RecordList& l);
// Ends the distance being drawn (the last one used): one whose two ends are the same pixel measures nothing and is not
// kept; the table is put back as `before` held it, so a full table keeps the oldest distance that the start moved
// out. TRUE when the distance was dropped.
bool DropEmptyDistance(const RecordList& l, const RecordListCopy& before);

// --- Lengths ---------------------------------------------------------------------------------------------------

struct VolumePoint {
    double x = 0.0, y = 0.0, z = 0.0;
};

// The volume point of panoramic column `column` and slice `slice`: the midpoint of that column's arch normal segment
// at that slice. FALSE without such a normal.
bool PanoPointToVolume(const vx::pano::ArchTables& jaw, int column, int slice, VolumePoint& out);
// The true 3-D length between two volume points in mm, or none when it is not above 0.1 mm. With a turned volume
// the points are displayed ones: both are first brought back to the stored volume, where the spacing holds.
std::optional<double> TrueDistanceMm(const VolumePoint& a, const VolumePoint& b, double voxelSize,
                                     double sliceSpacing, const CVolumeRotation* rotation = nullptr);
// The true 3-D length of a panoramic record in mm (rows of the record are slices from `firstRow`), or none when an
// end is not usable or has no volume point, or the length is not above 0.1 mm.
std::optional<double> TrueDistanceMm(const vx::pano::ArchTables& jaw, const vx::measure::Measurement& m, int width,
                                     int height, int firstRow, double voxelSize, double sliceSpacing,
                                     const CVolumeRotation* rotation = nullptr);

// --- Label texts -----------------------------------------------------------------------------------------------

// A cross-section's distance label: "%d - %3.2f mm", or without the number when the section has one distance.
QString SectionDistanceText(int position, int count, double mm);
// A cross-section's HU label lines.
QStringList SectionHuLines(const vx::measure::HuStatistics& s);
// A pane's distance label lines. Axial: the flat length. Panoramic: the curved and the true 3-D length (Zavrin: the
// true 3-D length only). The "n - " prefix only when the pane holds more than one distance.
enum class PaneKind { Axial, Panoramic, Zavrin };
QStringList PaneDistanceLines(PaneKind kind, int position, int count, double flatMm, std::optional<double> trueMm);
// A pane's HU label lines (the area with two decimals; none on the Zavrin pane).
QStringList PaneHuLines(const vx::measure::HuStatistics& s, double areaMm2, bool zavrin);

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


} // namespace vx::implant
