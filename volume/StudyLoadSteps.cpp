/*
 * Computes the geometry a study load needs and applies it to sample buffers in place. Sizes in
 * millimetres are turned into slices or pixels through the voxel size, and the resulting band or
 * radius is then handed to the matching fill routine. The functions share no state; two further
 * helpers compare study identities and add up file sizes.
 */
#include "volume/StudyLoadSteps.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vx::load {

namespace {

constexpr double kTallVolumeMm = 140.0;
constexpr double kTallVolumeKeptMm = 130.0;
constexpr double kFamilyRadiusMm = 78.0;
const QString kScannerFamily = QStringLiteral("Vexa");

} // namespace

bool IsWideField(int columns, double voxelSize)
{
    return columns * voxelSize > kWideFieldMm;
}

CentreBand ComputeCentreBand(int columns, int slices, double voxelSize)
{
    CentreBand band;
    band.last = std::max(0, slices - 1);
    if (!IsWideField(columns, voxelSize) || voxelSize <= 0.0 || voxelSize * slices < kCentreBandMm)
        return band;
    // With 512 columns, 400 slices and 0.5 mm voxels, 300 slices make up 150 mm, so first is 50
    // and last 350. Both ends are kept, which gives 301 rows; with exactly 300 slices first is 0,
    // and the cap holds last at 299.
    band.first = (slices - static_cast<int>(kCentreBandMm / voxelSize)) / 2;
    band.last = std::min(slices - band.first, slices - 1);
    band.cut = true;
    return band;
}

void FillOutsideBand(short* image, int width, int height, const CentreBand& band, short fill)
{
    if (!image || width <= 0 || height <= 0)
        return;
    for (int row = 0; row < height; ++row) {
        if (row >= band.first && row <= band.last)
            continue;
        std::fill_n(image + static_cast<std::size_t>(row) * width, width, fill);
    }
}

double ScanFieldRadius(int columns, double voxelSize, const QString& modelName)
{
    // Without a voxel size millimetres cannot become pixels, so half the width serves as the
    // radius.
    if (voxelSize <= 0.0)
        return columns / 2.0;
    if (modelName.endsWith(kScannerFamily, Qt::CaseInsensitive))
        return kFamilyRadiusMm / voxelSize;
    const double k = IsWideField(columns, voxelSize) ? 5.0 : 1.0;
    // For 512 columns of 0.5 mm (256 mm, wide) this gives 256 - 5 - 10 = 241 pixels.
    return columns / 2 - 5 - k / voxelSize;
}

void BlankOutsideScanField(short* const* slices, int columns, int rows, int sliceCount, double radius, short fill)
{
    if (!slices || columns <= 0 || rows <= 0 || sliceCount <= 0)
        return;
    const int cx = columns / 2;
    const int cy = rows / 2;
    auto clampIndex = [](int v, int n) { return std::clamp(v, 0, n - 1); };
    for (int x = 0; x <= cx; ++x) {
        for (int y = 0; y <= cy; ++y) {
            const double dx = cx - x;
            const double dy = cy - y;
            // Going down towards the centre row the distance only shrinks, so the rest of this
            // column lies inside the circle too. A radius of zero or less never stops the walk,
            // and the whole slice is filled.
            if (std::sqrt(dx * dx + dy * dy) < radius)
                break;
            const int xs[2] = {clampIndex(x, columns), clampIndex(columns - 1 - x, columns)};
            const int ys[2] = {clampIndex(y, rows), clampIndex(rows - 1 - y, rows)};
            for (int z = 0; z < sliceCount; ++z) {
                short* slice = slices[z];
                if (!slice)
                    continue;
                for (int yy : ys)
                    for (int xx : xs)
                        slice[static_cast<std::size_t>(yy) * columns + xx] = fill;
            }
        }
    }
}

TallVolume ComputeTallVolume(int slices, double sliceThickness)
{
    TallVolume t;
    const double height = slices * sliceThickness;
    if (sliceThickness <= 0.0 || height <= kTallVolumeMm)
        return t;
    t.tall = true;
    // 300 slices of 0.5 mm are 150 mm high: 20 mm lie above the kept 130 mm, which makes 40 top
    // slices.
    t.topSlices = static_cast<int>((height - kTallVolumeKeptMm) / sliceThickness);
    return t;
}

bool IsSameStudy(const StudyIdentity& a, const StudyIdentity& b)
{
    return a.patientId.trimmed() == b.patientId.trimmed() && a.studyDate.trimmed() == b.studyDate.trimmed();
}

std::uint64_t SumFolderFiles(const QString& folder)
{
    std::uint64_t total = 0;
    QStringList list{folder};
    // The list grows while it is walked, so it is indexed afresh on each pass; appending may move
    // its storage and would invalidate iterators.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QDir dir(list[i]);
        // Symbolic links are left out, so a link to a parent folder cannot keep the list growing.
        const QFileInfoList entries =
            dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo& entry : entries) {
            if (entry.isDir()) {
                if (!entry.fileName().startsWith(u'.'))
                    list.append(entry.filePath());
            } else {
                total += static_cast<std::uint64_t>(std::max<qint64>(0, entry.size()));
            }
        }
    }
    return total;
}

} // namespace vx::load
