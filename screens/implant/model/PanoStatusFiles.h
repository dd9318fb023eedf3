// The panoramic worker's files in the work-up folder: "Params.bin" (slice count, volume range, the Preview's
// measurements), "Contours.bin" (both arches) and the four cached panoramic images "MdRad.bin", "MxRad.bin",
// "MdMip.bin", "MxMip.bin". Every file opens with the 64-byte status-file title; numbers are little-endian.
//
// The readers check a file's whole structure before they change anything: counts within their tables, measurement
// counts within what a Preview slot holds, every block within the file, coordinates that are numbers within
// +-kMaxArchCoordinate. Record 0 of every arch table (its header) is made from the stored count, whatever the file
// holds there. A refused file leaves the state as it was.
// The writers store each file in one piece (temporary file and rename); a failure leaves the old file.
#pragma once

#include "core/BinaryFields.h"
#include "volume/study/ViewWindowLevel.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace vx::pano {

// Tables of the arches: record 0 is the header, records 1..count the entries. Point and sample tables are allocated
// with room for kTableRecords records.
constexpr int kTableRecords = 8192;
constexpr int kMaxTableCount = kTableRecords - 1;
// The largest control-point count a stored arch may hold.
constexpr int kMaxStoredPointCount = 1000;
// Stored arch coordinates (volume pixels) beyond this, either way, refuse the file.
constexpr double kMaxArchCoordinate = 1.0e6;

struct ArchPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
}; // record 0: {count, reserved}
struct ArchSample {
    double x = 0.0;
    double y = 0.0;
}; // record 0: {count, reserved}
struct ArchNormal {
    double x1 = 0.0, y1 = 0.0; // start of the projection segment (buccal side)
    double x2 = 0.0, y2 = 0.0; // its end
    double cx = 0.0, cy = 0.0; // the curve sample it crosses
    double dx = 0.0, dy = 0.0; // unit direction from the end toward the start
}; // record 0: the count in x1, the rest zero
static_assert(sizeof(ArchPoint) == 8 && sizeof(ArchSample) == 16 && sizeof(ArchNormal) == 64);

// One jaw's arch as the main window keeps it. An empty vector stands for a table that does not exist.
struct ArchTables {
    std::int32_t slice = -1; // -1: no arch
    std::vector<ArchPoint> points;
    std::vector<ArchSample> curve;
    std::vector<ArchNormal> normals;

    // The counts of record 0, never beyond the table's own records (a count that is not a number counts as 0).
    int PointCount() const { return points.empty() ? 0 : BoundedCount(points[0].x, points.size()); }
    int SampleCount() const { return curve.empty() ? 0 : BoundedCount(curve[0].x, curve.size()); }
    int NormalCount() const { return normals.empty() ? 0 : BoundedCount(normals[0].x1, normals.size()); }

    static int BoundedCount(double count, std::size_t records)
    {
        const double most = static_cast<double>(records) - 1.0;
        return count >= 0.0 ? static_cast<int>(count < most ? count : most) : 0;
    }
};

// The 44-byte measurement record, kept as its bytes (the memory layout is the file layout).
using MeasurementRecord = std::array<std::uint8_t, 44>;
constexpr int kDistanceRecords = 10;
constexpr int kHuRecords = 5;

struct SlotMeasurements {
    std::int32_t distanceCount = 0;
    std::array<MeasurementRecord, kDistanceRecords> distance{};
    std::int32_t huCount = 0;
    std::array<MeasurementRecord, kHuRecords> hu{};
};

// A slot's measurements as the status files store them: the distance count, the ten distance records only when
// the count is above 0, the HU count, the five HU records only when that count is above 0. Reading refuses counts
// beyond what a slot holds (0..9 distances, 0..4 HU boxes) and a cut record.
struct StoredSlot {
    SlotMeasurements values;
    bool hasDistance = false;
    bool hasHu = false;
};
void WriteMeasurementSlot(BinaryWriter& out, const SlotMeasurements& slot);
bool ReadMeasurementSlot(BinaryReader& in, StoredSlot& slot);

constexpr int kViewSlots = 48;
constexpr int kPanoramicSlot = 29;
// "Params.bin" written for this view holds the four Preview panes' measurements.
constexpr int kPreviewView = 25;

// The main window's and the application's members the files hold.
struct PanoState {
    std::int32_t sliceCount = 0;
    std::int16_t volumeMax = 0;
    std::int16_t volumeMin = 0;
    std::array<SlotMeasurements, kViewSlots> measurements{};
    std::array<ViewModeRecord, kViewSlots> viewModes{};
    ArchTables mandible;
    ArchTables maxilla;
    bool mandibleShown = true; // the Preview shows the mandible's panoramic
    std::vector<std::int16_t> panImage;
    std::int32_t panWidth = 0;
    std::int32_t panHeight = 0;
    std::vector<std::uint8_t> displayPan;
    std::int32_t displayBytesPerPixel = 4;
};

// Message of a failed write: 5956 for "Params.bin" and "Contours.bin", 5968 for a cached image.
struct WriteFailure {
    int messageId = 0;
    QString path;
};

class PanoStatusFiles {
public:
    QString m_szWorkupFolder;
    std::int32_t m_nSlices = 0;
    std::int16_t m_sVolumeMin = 0;
    std::int16_t m_sVolumeMax = 0;
    QString m_szCachedImagePath;
    bool m_bJawFromFile = false;
    bool m_bKeepJaw = false;
    // The last write failure (messageId 0: none).
    WriteFailure m_LastWriteFailure;

    explicit PanoStatusFiles(PanoState& state) : m_state(state) {}

    QString PathOf(const char* name) const;
    static const char* CachedImageName(bool mandible, int mode);

    bool WriteParamsFile(int view);
    bool ReadParamsFile(int view);
    bool WriteContoursFile();
    bool ReadContoursFile(bool withSlices);
    bool CheckContoursFile() const;
    bool WritePanoImageFile(bool mandible, int mode);
    bool CheckPanoImageFile(const QString& path) const;
    bool FindCachedPanoImage(int mode);
    // TRUE when the image, "Params.bin" and "Contours.bin" were all accepted and taken; the caller then tells the
    // main window that the arch curve changed.
    bool LoadPanoStatusFiles(const QString& path, bool withSlices);
    void DeleteCachedPanoImages();

private:
    PanoState& m_state;
};

} // namespace vx::pano
