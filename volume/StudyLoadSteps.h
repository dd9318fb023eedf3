// The steps of a study load that work on the loaded volume and its Preview projections, without any window: the
// central 150 mm band of the side projections, blanking the corners outside a large scan field, the tall-volume
// figures, whether the slices read are the study the list named, and the size of a study's files for an export
// medium.
#pragma once

#include <QString>

#include <cstdint>

namespace vx::load {

// Field of view above which a study counts as wide (mm): its corners are blanked and its side projections cut.
inline constexpr double kWideFieldMm = 200.0;
// Height of the band the side projections keep of a wide, high study (mm).
inline constexpr double kCentreBandMm = 150.0;

// True when columns x voxel size exceeds 200 mm.
bool IsWideField(int columns, double voxelSize);

// The slices the frontal and lateral projections keep: all (first 0, last slices - 1, cut false) unless the study is
// wide and at least 150 mm high; then the central band of 150 mm, first = (slices - trunc(150 / voxel)) / 2 and
// last = slices - first capped at slices - 1, with cut true.
struct CentreBand {
    int first = 0;
    int last = 0;
    bool cut = false;
};
CentreBand ComputeCentreBand(int columns, int slices, double voxelSize);
// Fills every row (one row per slice) of a width x height projection outside [first, last] with `fill`.
void FillOutsideBand(short* image, int width, int height, const CentreBand& band, short fill);

// The radius (pixels) of the scan field kept by the blanking: columns / 2 - 5 - k / voxel (k 5 for a wide field,
// else 1), or 78 mm for a scanner whose model name ends with the family name "Vexa" (without case).
double ScanFieldRadius(int columns, double voxelSize, const QString& modelName);
// Walks each column x from 0 to columns / 2 down from row 0 to rows / 2 and sets the four mirrored samples (x, y),
// (columns-1-x, y), (x, rows-1-y), (columns-1-x, rows-1-y) of every slice to `fill` until the first row whose
// distance from the slice centre is below `radius`.
void BlankOutsideScanField(short* const* slices, int columns, int rows, int sliceCount, double radius, short fill);

// A volume higher than 140 mm is tall; its top slices are trunc((height - 130 mm) / thickness).
struct TallVolume {
    bool tall = false;
    int topSlices = 0;
};
TallVolume ComputeTallVolume(int slices, double sliceThickness);

// What tells one study from another both in the study list and in the study's slices: its patient's ID and its date.
// The list keeps no study UID; two studies of one patient are told apart by their dates.
struct StudyIdentity {
    QString patientId;
    QString studyDate;
};
// Whether two reads name the same study: the same patient ID and the same date, blanks at either end not counting
// (the study list keeps an empty ID as one blank).
bool IsSameStudy(const StudyIdentity& a, const StudyIdentity& b);

// The bytes of every file below the folder (sub-folders whose names start with "." are left out), summed in 64 bits
// from each file's whole size. 0 for a folder that cannot be read.
std::uint64_t SumFolderFiles(const QString& folder);

} // namespace vx::load
