/*
 * Finds an air region in the volume, marks it in place, measures it and puts the samples back.
 * FindAirwaySeed supplies the starting voxel, GrowAirway spreads from it and records the old
 * sample of what it overwrites, and BuildAirwayProfile and FinishAirwayTagging work from those
 * records. Between growing and finishing the volume holds marks instead of image data, so the
 * records must be kept with that volume until FinishAirwayTagging or UntagAirways has run.
 * FitVRBox and LayoutAirwayProfile turn the results into bounds and pixel geometry without
 * touching samples.
 */
#include "screens/ceph/model/AirwayTagging.h"

#include <algorithm>
#include <cmath>

namespace vx::ceph {

namespace {

// Does no bounds check, so callers test the coordinates first. The const on AirwayVolume covers
// the struct, not the samples, which stay writable through it.
short& Sample(const AirwayVolume& v, int x, int y, int z)
{
    return v.slices[z][std::size_t(y) * std::size_t(v.columns) + std::size_t(x)];
}

int Trunc(double v)
{
    if (!std::isfinite(v))
        return 0;
    // The clamp precedes the conversion because converting a double beyond the range of int is
    // undefined behaviour.
    return int(std::clamp(std::trunc(v), -1.0e9, 1.0e9));
}

int MmToCount(double mm, double spacing) { return spacing > 0.0 ? Trunc(mm / spacing) : 0; }

} // namespace

bool FindAirwaySeed(const short* slab, int width, int height, int midColumn, const AirwayVolume& volume, Voxel3& seed)
{
    if (!slab || width <= 0 || height <= 0)
        return false;
    const int run = MmToCount(10.0, volume.columnSpacing);
    // With 400 slices and both spacings at 0.5 mm, z0 is 394 and z1 is 364: rows 393 down to 364
    // are scanned, and a run must reach 20 rows past its first.
    const int z0 = volume.sliceCount - MmToCount(3.0, volume.columnSpacing);
    const int z1 = z0 - MmToCount(15.0, volume.voxelSize);
    const int cmax = std::min(Trunc(volume.rows * 0.7), width);
    // The search reads only rows of the image, whatever the spacings make of its band.
    const int first = std::min(z0 - 1, height - 1);
    const int last = std::max(z1, 0);
    bool seenTissue = false;
    int count = 0;
    int runStart = 0;
    for (int c = 1; c < cmax; ++c) {
        for (int z = first; z >= last; --z) {
            const short v = slab[std::size_t(z) * std::size_t(width) + std::size_t(c)];
            // Air counts only once tissue has been met; seenTissue stays set for all later
            // columns.
            if (v < kAirwayThreshold && seenTissue) {
                if (++count == 1)
                    runStart = z;
                if (std::abs(z - runStart) >= run) {
                    seed = {midColumn, width - c, runStart};
                    return true;
                }
                continue;
            }
            count = 0;
            runStart = 0;
            // Above -200 a sample is tissue and ends the column; from -600 to -200 it only breaks
            // the run, and the scan goes on in the same column.
            if (v > kAirwayThreshold + 400) {
                seenTissue = true;
                break;
            }
        }
    }
    return false;
}

int AirwayLimitSlice(const AirwayVolume& volume) { return volume.sliceCount - MmToCount(60.0, volume.voxelSize); }

bool InsideVolume(const AirwayVolume& volume, const Voxel3& v)
{
    return v[0] >= 0 && v[0] < volume.columns && v[1] >= 0 && v[1] < volume.rows && v[2] >= 0
        && v[2] < volume.sliceCount;
}

void MarkAirwayVoxel(const AirwayVolume& volume, int x, int y, int z, std::vector<CAirwayVoxel>& voxels)
{
    short& s = Sample(volume, x, y, z);
    voxels.push_back({x, y, z, std::int32_t(s)});
    s = kAirwayMark;
}

void GrowAirwayVoxel(const AirwayVolume& volume, const CAirwayVoxel& from, int zLimit,
                     std::vector<CAirwayVoxel>& voxels)
{
    const int x = from.x, y = from.y, z = from.z;
    // The whole 3 x 3 x 3 neighbourhood must fit in the volume, so Sample needs no further checks
    // below. The limit is tested on the expanded record: one on slice zLimit can still mark air
    // two slices lower, but those voxels are not expanded in turn.
    if (x - 1 < 0 || x + 1 >= volume.columns || y - 1 < 0 || y + 1 >= volume.rows || z - 2 < 0
        || z >= volume.sliceCount || z < zLimit)
        return;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = 0; dz >= -2; --dz) {
                const short v = Sample(volume, x + dx, y + dy, z + dz);
                // The mark lies above the threshold, so a marked voxel no longer passes as air and
                // is not recorded again.
                if (v < kAirwayThreshold && v != kAirwayMark)
                    MarkAirwayVoxel(volume, x + dx, y + dy, z + dz, voxels);
            }
}

bool GrowAirway(const AirwayVolume& volume, const Voxel3& seed, std::vector<CAirwayVoxel>& voxels)
{
    const int zLimit = AirwayLimitSlice(volume);
    voxels.clear();
    if (!volume.slices || !InsideVolume(volume, seed))
        return false;
    // The seed is recorded unmarked: it is expanded again as its own neighbour (one more record on its slice).
    voxels.push_back({seed[0], seed[1], seed[2], std::int32_t(Sample(volume, seed[0], seed[1], seed[2]))});
    // The vector is result and work queue in one: size() is read anew on each pass, so voxels
    // appended by a step are expanded later, in the order they were found.
    for (std::size_t n = 0; n < voxels.size(); ++n) {
        // A copy, not a reference, because the step appends to the same vector and may reallocate
        // it.
        const CAirwayVoxel from = voxels[n];
        GrowAirwayVoxel(volume, from, zLimit, voxels);
        if (n > std::size_t(kMaxExpandedRecord))
            break;
    }
    return true;
}

std::vector<double> BuildAirwayProfile(const std::vector<CAirwayVoxel>& voxels, const AirwayVolume& volume)
{
    if (voxels.empty())
        return {};
    int zmin = voxels.front().z, zmax = voxels.front().z;
    for (const CAirwayVoxel& v : voxels) {
        zmin = std::min(zmin, v.z);
        zmax = std::max(zmax, v.z);
    }
    // Slices 300 to 305 give 8 entries, with slice 302 at index 4.
    std::vector<double> profile(std::size_t(zmax - zmin) + 3, 0.0);
    profile[0] = zmin;
    profile[1] = zmax;
    const double voxel = volume.voxelSize * volume.columnSpacing * volume.sliceThickness;
    for (const CAirwayVoxel& v : voxels)
        profile[std::size_t(2 + v.z - zmin)] += voxel;
    return profile;
}

AirwayBox FinishAirwayTagging(const AirwayVolume& volume, const std::vector<CAirwayVoxel>& voxels)
{
    // The box starts inverted so that the first record sets every bound; without records it stays
    // inverted and AirwayBoxUsable rejects it.
    AirwayBox box{volume.columns, volume.rows, volume.sliceCount, 0, 0, 0};
    for (const CAirwayVoxel& v : voxels) {
        box[0] = std::min(box[0], v.x);
        box[1] = std::min(box[1], v.y);
        box[2] = std::min(box[2], v.z);
        box[3] = std::max(box[3], v.x);
        box[4] = std::max(box[4], v.y);
        box[5] = std::max(box[5], v.z);
        // The low 16 bits bring negative samples back too: -700 is masked to 64836 and becomes
        // -700 again as a short.
        Sample(volume, v.x, v.y, v.z) = short(v.value & 0xffff);
    }
    return box;
}

bool AirwayBoxUsable(const AirwayBox& box)
{
    // Bounds are inclusive, so 10 to 13 spans 4. An extent that passes here still has at least 4
    // voxels after FitVRBox has lowered it.
    return box[3] - box[0] + 1 >= 4 && box[4] - box[1] + 1 >= 4 && box[5] - box[2] + 1 >= 4;
}

void UntagAirways(const AirwayVolume& volume, std::vector<CAirwayVoxel>& voxels)
{
    // Going backwards, the earliest record of a voxel is written last, so its oldest sample wins.
    if (volume.slices)
        for (auto it = voxels.rbegin(); it != voxels.rend(); ++it)
            if (InsideVolume(volume, {it->x, it->y, it->z}))
                Sample(volume, it->x, it->y, it->z) = short(it->value & 0xffff);
    voxels.clear();
}

AirwayBox FitVRBox(bool tagged, const AirwayBox& airwayBox, int columns, int rows, int slices)
{
    AirwayBox box{0, 0, 0, columns - 1, rows - 1, slices - 1};
    if (tagged) {
        box = airwayBox;
    } else {
        box[3] = 0;
        box[4] = 0;
        box[5] = 0;
    }
    // Bounds 10 to 16 span 7 voxels and shrink to 10 to 13. The test for a positive extent ends
    // the loop for empty or inverted boxes; the untagged 0 to 0 stops at an upper bound of -1.
    for (int axis = 0; axis < 3; ++axis)
        while (box[axis + 3] - box[axis] + 1 > 0 && (box[axis + 3] - box[axis] + 1) % 4 != 0)
            --box[axis + 3];
    return box;
}

ProfileDrawing LayoutAirwayProfile(const std::vector<double>& profile, const ProfileFrame& frame)
{
    ProfileDrawing d;
    // The negated comparison also turns away a NaN first slice.
    if (profile.size() < 3 || !(profile[0] >= 1.0))
        return d;
    const int zmin = Trunc(profile[0]);
    const int zmax = Trunc(profile[1]);
    // The stored slice range must match the entry count, or value() would read past the vector.
    if (zmax < zmin || std::size_t(zmax - zmin) + 3 != profile.size())
        return d;
    d.visible = true;
    auto value = [&](int z) { return profile[std::size_t(2 + z - zmin)]; };
    double vmax = value(zmin), vmin = value(zmin);
    for (int z = zmin; z <= zmax; ++z) {
        vmax = std::max(vmax, value(z));
        vmin = std::min(vmin, value(z));
    }
    const int s = MmToCount(10.0, frame.sliceThickness);
    const int band = Trunc((frame.right - frame.left) * 0.2);
    auto yOf = [&](int z) { return frame.top + Trunc(z * frame.zoom); };
    const int xb = frame.left + Trunc((frame.paneWidth - frame.seedY) * frame.zoom) - s;
    d.baseline = {xb, yOf(zmin), xb, yOf(zmax)};
    // A tick step below one slice gives no ticks (the step would never leave zmax).
    if (s >= 1)
        for (int z = zmax; z > zmin; z -= s)
            d.ticks.push_back({xb, yOf(z), xb - band, yOf(z)});
    // Equal values everywhere give no scale: the curve then runs flat along the baseline.
    const double scale = vmax > vmin ? band * 0.8 / (vmax - vmin) : 0.0;
    for (int z = zmax; z >= zmin + 1; --z)
        d.curve.push_back({Trunc(xb - value(z) * scale), yOf(z)});
    return d;
}

} // namespace vx::ceph
