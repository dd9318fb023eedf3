// The QC frame view below its window: which file holds a study's QC frames, the display mapping of a frame through
// the main window's grey table with the view's fixed windows and levels, the difference of the two frames and the
// figures shown for it.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx::qc {

// The view's modes and their fixed windows and levels: the first frame, the last one, their difference.
enum QCMode : int { kModeFirst = 0, kModeLast = 1, kModeDifference = 2 };
inline constexpr std::int16_t kWindow[3] = {2000, 2000, 500};
inline constexpr std::int16_t kLevel[3] = {250, 250, -50};

// The lookup-table index of a sample: lo = L - trunc(W / 2) held in 16 bits, v = trunc((s - lo) x 256 / W) kept to
// 0..255, the index 256 - v, and 255 for v = 0 (high samples dark with an identity table). A window that is not
// positive maps every sample as v = 0.
int LookupIndex(std::int16_t sample, std::int16_t window, std::int16_t level);

// The display pixels of a frame (columns x rows samples): each sample's grey from `lookupTable` (identity when null)
// at its LookupIndex, in the first three bytes and with 4 bytes per pixel the fourth too. FALSE (out untouched)
// without a frame, with a size that is not positive or a pixel size other than 3 or 4.
bool MapFrame(const std::int16_t* frame, int columns, int rows, std::int16_t window, std::int16_t level,
              const BYTE* lookupTable, int bytesPerPixel, std::vector<BYTE>& out);

// difference[i] = last[i] - first[i] in 16-bit arithmetic (30000 - (-30000) wraps).
void SubtractFrames(const std::int16_t* first, const std::int16_t* last, std::int16_t* difference, std::size_t count);

// The difference's figures as the view shows them: "Mf=%.0f Bd=%d".
QString FiguresText(double deviation, std::int16_t meanDifference);

// Where a study's QC frames are: the study folder up to and including its last separator, then the raw-frames file
// name. The name must be one path component (no separator, not "." or ".."): any other name, or none, is
// NameMissing; a study folder without a separator is NoFolder (nothing to load).
enum class QCPathStatus { Ok, NameMissing, NoFolder };
QCPathStatus QCFramesPath(const QString& studyFolder, const QString& rawFramesName, QString& path);

// Whether a raw-frames name from a file header can be joined to a folder: one path component.
bool IsSinglePathComponent(const QString& name);

} // namespace vx::qc
