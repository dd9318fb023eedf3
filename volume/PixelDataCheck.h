// Whether a file's pixel data can be a whole image, judged from its header and the file's length alone: nothing of
// the pixel data is read, since a header may claim an image of gigabytes. The import checks every file with it before
// copying; the study reader checks the series' last file.
#pragma once

#include <QString>

#include <cstdint>

class DcmDataset;

namespace vx::load {

// The largest rows or columns of an image the views take (a slice of this size is already 128 MB of samples).
inline constexpr int kMaxImageSide = 8192;

// Why an image of rows x columns cannot be shown (empty when it can): a side of 0 or beyond kMaxImageSide.
QString ImageSizeProblem(std::int64_t rows, std::int64_t columns);

// Why the data set's pixel data is not a whole image (empty when it is): no image size, an image too large to show,
// no Pixel Data, native pixel data shorter than rows x columns x samples x bits allocated for every frame, encapsulated
// pixel data with fewer fragments than frames, or a value that the file of `fileSize` bytes does not hold (a
// truncated file whose large values were left in the file by the toolkit). `ds` was read with large values left in the
// file.
QString PixelDataProblem(DcmDataset* ds, std::int64_t fileSize);

// The file's length in bytes, -1 when it cannot be had.
std::int64_t FileLength(const QString& path);

} // namespace vx::load
