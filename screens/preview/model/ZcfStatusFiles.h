// The work-up's files of the automatic arch curve's panoramic, so that reopening a study shows it without a new run:
//
//   "ZCFPreviewScreen.bin" (387 bytes): title "Lumora Preview Window ZCF Status File Version 1.0"; the 160-byte job
//       record (every pointer slot 0); the curve mode byte; the view records of slots 46, 28, 27, 26 (as in
//       "PreviewScreen.bin"); scan field removed; mandible shown.
//   "ZCFRad.bin" (mean mode) / "ZCFMip.bin": title "Lumora ZCF Statusfile Version 1.0"; int32 width, height; the
//       16-bit samples row after row.
//   "ZCFMeas.bin": title "Lumora ZCFMeas Statusfile Version 1.0"; the measurements of slots 46, 27, 26, 28.
//   "ZCFContour.bin": title "Lumora ZCFContours Statusfile Version 1.0"; double N; the arch-record table (N + 1
//       records of 64 bytes, record 0 beginning with N again); int32 L; L point lists, each an int32 count k and k
//       points of 20 bytes.
//
// Titles sit at byte 0 or 4 of the 64-byte header. The readers check a file's whole structure against the loaded
// study and the job before anything is taken or allocated from it; a refused file changes nothing.
#pragma once

#include "detection/zcf/ZCFJob.h"
#include "screens/implant/model/PanoStatusFiles.h"
#include "screens/preview/model/PreviewStatusFile.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <vector>

class CZCFPointListArray;

namespace vx::preview {

inline constexpr char kZcfPreviewFileName[] = "ZCFPreviewScreen.bin";
inline constexpr char kZcfMeasFileName[] = "ZCFMeas.bin";
inline constexpr char kZcfContourFileName[] = "ZCFContour.bin";
inline constexpr int kZcfPreviewBytes = 387;
// The view records of "ZCFPreviewScreen.bin" and their filter keys, in file order.
inline constexpr std::array<int, 4> kZcfPreviewSlots = {46, 28, 27, 26};
// The slots of "ZCFMeas.bin", in file order.
inline constexpr std::array<int, 4> kZcfMeasSlots = {46, 27, 26, 28};

// What a stored job may ask of the worker: the rays it fans out and the arch records the main window keeps room for
// (4096 records of 64 bytes; record 0 is the count).
inline constexpr int kZcfMaxRays = 6800;
inline constexpr int kZcfMaxArchRecords = 4095;

// "ZCFRad.bin" for the mean mode (1), "ZCFMip.bin" for any other.
const char* ZcfImageFileName(int mode);

// The loaded study a stored job must match.
struct ZcfStudySize {
    int columns = 0;
    int rows = 0;
    int slices = 0;
};

// A job record that can drive this study: its sizes are the study's, its rays 1..kZcfMaxRays, its image at most
// kZcfMaxArchRecords columns and as many rows as levels of the surface, its levels within the slices.
bool IsZcfJobUsable(const CZCFJob& job, const ZcfStudySize& study);
// Bytes the per-level ray records of a run take: (slices + 1) x (rays + 1) x 88, in 64 bits (-1 for negative sizes).
std::int64_t ZcfRayRecordBytes(int slices, int rays);
// Number of levels of the job's surface (last - first + 1; 0 when none).
int ZcfSurfaceLevels(const CZCFJob& job);

struct ZcfPreviewState {
    CZCFJob job;                    // only the stored fields are written or read
    std::uint8_t zcfMode = 0;
    std::array<PreviewSlotState, 4> views{};   // slots 46, 28, 27, 26
    std::uint8_t scanFieldRemoved = 0;
    std::uint8_t mandible = 1;
};

QByteArray EncodeZcfPreviewStatus(const ZcfPreviewState& state);
// The whole file over `state` (which holds the current values; the job's pointers are kept): FALSE, nothing
// changed, for another title, a file shorter than its 387 bytes, or a job that does not fit the study.
bool DecodeZcfPreviewStatus(QByteArrayView bytes, const ZcfStudySize& study, ZcfPreviewState& state);

QByteArray EncodeZcfImage(const std::int16_t* samples, int width, int height);
enum class ZcfImageRead { Ok, Unreadable, OtherSize };
// The image when its stored size is the job's image size (`width`, `height`, compared before anything is
// allocated) and the file holds all its samples. OtherSize: the stored size differs from the job's.
ZcfImageRead DecodeZcfImage(QByteArrayView bytes, int width, int height, std::vector<std::int16_t>& samples);

// The measurements of the four slots (indexed by view slot).
using ZcfMeasurements = std::array<vx::pano::SlotMeasurements, vx::pano::kViewSlots>;
QByteArray EncodeZcfMeas(const ZcfMeasurements& measurements);
// All four slots or nothing: FALSE, nothing changed, for another title, a count outside a slot's room or a cut file.
bool DecodeZcfMeas(QByteArrayView bytes, ZcfMeasurements& measurements);

// The arch-record table (record 0 holds the count N; N + 1 records written) and the point lists; empty when the job
// has no table or no lists.
QByteArray EncodeZcfContour(const CZCFJob& job, const CZCFPointListArray& lists);
// Takes the file into the job's arch-record table (replaced, allocated with new[]) and `lists` when it fits the job:
// N a whole number 1..kZcfMaxArchRecords equal to the job's image width (when the job has an image), the table
// within the file, as many lists as the job's surface levels, every list within its N - 1 points, nothing cut.
// FALSE, the job and the lists unchanged, otherwise.
bool DecodeZcfContour(QByteArrayView bytes, CZCFJob& job, CZCFPointListArray& lists);

} // namespace vx::preview
