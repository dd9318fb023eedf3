#include "screens/implant/model/CrossSections.h"

#include "platform/WorkerPool.h"
#include "core/SampleValues.h"
#include "volume/AppInputs.h"
#include "volume/TrilinearKernel.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"
#include "volume/study/ViewKinds.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vx::implant {

int SectionHeight(int slices)
{
    return slices <= 0 ? 0 : (slices + 3) / 4 * 4;
}

int FitCentrePosition(int position, int spacing, int thickness, int cells, int length, int* steps)
{
    spacing = std::max(spacing, 1);
    thickness = std::max(thickness, 1);
    const int half = std::max(cells, 0) / 2;
    // Each loop moves by whole spacings; neither can take more moves than the curve has spacings.
    const long long limit = length > 0 ? static_cast<long long>(length) / spacing + 1 : 1;
    int moves = 0;
    for (long long k = 0; k < limit && static_cast<long long>(position) - thickness / 2 - 1LL * half * spacing < 0; ++k) {
        position += spacing;
        ++moves;
    }
    for (long long k = 0;
         k < limit && static_cast<long long>(position) + 1LL * half * spacing + thickness / 2 >= length; ++k) {
        position -= spacing;
        ++moves;
    }
    if (steps)
        *steps = moves;
    return std::clamp(position, 0, std::max(length - 1, 0));
}

SectionSet PlaceSections(int length, int position, int spacing, int thickness, int cells)
{
    SectionSet set;
    set.spacing = std::max(spacing, 1);
    set.thickness = std::max(thickness, 1);
    if (length < 1)
        return set;
    set.position = FitCentrePosition(position, set.spacing, set.thickness, cells, length);
    set.count = length / set.spacing + 1;
    set.centre = static_cast<int>(static_cast<double>(set.position) / length * set.count + 0.5);
    // The table holds every section of the set: n + 1 entries.
    set.positions.resize(static_cast<std::size_t>(set.count) + 1);
    for (int k = 0; k <= set.count; ++k)
        set.positions[std::size_t(k)] = set.position + (k - set.centre) * set.spacing;
    return set;
}

int NearestSection(const std::vector<int>& positions, int count, int position)
{
    int best = -1;
    long long bestDistance = 99999;
    const int n = std::min(count, static_cast<int>(positions.size()));
    for (int k = 0; k < n; ++k) {
        const long long d = std::llabs(static_cast<long long>(positions[std::size_t(k)]) - position);
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

int SectionOfCell(int centre, int cells, int cell)
{
    return centre - cells / 2 + cell;
}

bool IsShownSection(int index, int count)
{
    return index >= 0 && index < count;
}

int ArchFrontSample(const std::vector<pano::ArchSample>& curve, int fallback)
{
    const int n = curve.empty() ? 0 : std::min(static_cast<int>(curve[0].x), static_cast<int>(curve.size()) - 1);
    if (n < 3)
        return fallback;
    int best = 1;
    for (int k = 2; k <= n; ++k)
        if (static_cast<int>(curve[std::size_t(k)].y) < static_cast<int>(curve[std::size_t(best)].y))
            best = k;
    return best;
}

namespace {

int NormalCount(const std::vector<pano::ArchNormal>& normals)
{
    if (normals.empty())
        return 0;
    const double c = normals[0].x1;
    if (!(c >= 0.0))
        return 0;
    return static_cast<int>(std::min(c, static_cast<double>(normals.size()) - 1.0));
}

// The record's midpoint and its normal at unit length (a zero normal stays zero).
void UnitNormal(const pano::ArchNormal& r, double& nx, double& ny)
{
    const double len = std::hypot(r.dx, r.dy);
    nx = len > 0.0 ? r.dx / len : 0.0;
    ny = len > 0.0 ? r.dy / len : 0.0;
}


// Fixed-point positions as the reslice engine's walks take them: 1/1048576 voxel, truncated toward zero (rounded for steps),
// limited far beyond any coordinate it meets.
std::int64_t TruncFixed(double v)
{
    constexpr double kLimit = 4.0e15;
    if (v > -kLimit && v < kLimit)
        return static_cast<std::int64_t>(v);
    return v > 0 ? static_cast<std::int64_t>(kLimit) : (v < 0 ? -static_cast<std::int64_t>(kLimit) : 0);
}

std::int64_t RoundFixed(double v)
{
    return TruncFixed(v < 0 ? v - 0.5 : v + 0.5);
}

} // namespace

namespace {

// The segment of column step `step` on slice `slice` across a record whose unit normal is (nx, ny).
inline SectionRay RayAcross(const pano::ArchNormal& record, double nx, double ny, int width, int thickness, int step,
                            int slice)
{
    const double tx = -ny, ty = nx;
    const double px = record.cx - nx * (width / 2) + step * nx;
    const double py = record.cy - ny * (width / 2) + step * ny;
    const double h = (std::max(thickness, 1) - 1) / 2.0;
    SectionRay ray{};
    ray.start[0] = px - tx * h;
    ray.start[1] = py - ty * h;
    ray.start[2] = slice;
    ray.end[0] = px + tx * h;
    ray.end[1] = py + ty * h;
    ray.end[2] = slice;
    ray.direction[0] = tx;
    ray.direction[1] = ty;
    ray.direction[2] = 0.0;
    return ray;
}

constexpr double kFine = 1048576.0;

// One sample per pixel in an unturned volume. A pixel's sample lies in its row's slice at a point that is the same for
// every row, so each image column's voxel offset within a slice and its two fractions are worked out once; a row is
// then a gather at those offsets in its slice. The cache lines a column reads that the columns before it did not are
// kept with it: while a row is sampled, the same lines of the next slice are fetched for the row after it.
class FlatColumns {
public:
    FlatColumns(const CWorkerThreadRotateVolume& engine, const std::vector<RaySegment>& segments, int columns,
                bool rightToLeft)
        : m_Columns(columns), m_MaxZ(engine.m_nSampleMaxZ), m_Fill(engine.m_sFill),
          m_Average(engine.m_bAverage != 0)
    {
        const int width = static_cast<int>(segments.size());
        m_Offsets.resize(std::size_t(width));
        m_Weights.resize(std::size_t(width));
        m_LineStart.resize(std::size_t(width) + 1);
        const std::int64_t maxX = engine.m_nSampleMaxX, maxY = engine.m_nSampleMaxY;
        std::vector<std::int32_t> seen;
        for (int c = 0; c < width; ++c) {
            const RaySegment& ray = segments[std::size_t(rightToLeft ? width - 1 - c : c)];
            // The sample's position in 1/1024 voxel, as the walks take it from the segment's start.
            const std::int64_t x = TruncFixed(kFine * ray.start[0]) >> 10;
            const std::int64_t y = TruncFixed(kFine * ray.start[1]) >> 10;
            m_LineStart[std::size_t(c)] = static_cast<std::int32_t>(m_Lines.size());
            if (x < 1024 || y < 1024 || x > maxX || y > maxY) {
                m_Offsets[std::size_t(c)] = -1;
                m_Weights[std::size_t(c)] = 0;
                continue;
            }
            const std::int32_t offset = static_cast<std::int32_t>((y >> 10) * columns + (x >> 10));
            m_Offsets[std::size_t(c)] = offset;
            m_Weights[std::size_t(c)] = static_cast<std::int32_t>((x & 1023) | ((y & 1023) << 16));
            for (std::int32_t at : {offset, offset + 1, offset + columns, offset + columns + 1}) {
                const std::int32_t line = at / kLineSamples;
                if (std::find(seen.begin(), seen.end(), line) == seen.end()) {
                    seen.push_back(line);
                    m_Lines.push_back(line * kLineSamples);
                }
            }
            // Only the lines of the last few columns are compared: a line read again after that is rare and cheap.
            if (seen.size() > 16)
                seen.erase(seen.begin(), seen.end() - 16);
        }
        m_LineStart[std::size_t(width)] = static_cast<std::int32_t>(m_Lines.size());
        // Eight columns at a time read the tables in whole eights: the padding reads voxel 0 and is not stored.
        const std::size_t padded = (std::size_t(width) + 7) / 8 * 8;
        m_Gather.resize(padded, 0);
        m_Inside.resize(padded, 0);
        for (int c = 0; c < width; ++c) {
            m_Gather[std::size_t(c)] = std::max(m_Offsets[std::size_t(c)], 0);
            m_Inside[std::size_t(c)] = m_Offsets[std::size_t(c)] >= 0 ? -1 : 0;
        }
        m_Weights.resize(padded, 0);
    }

    // Row `z` (slice z) into out[0 .. width - 1]; `next`, when not null, is the slice read after it.
    void Project(short* const* slices, int z, short* out, const short* next) const
    {
        const int width = static_cast<int>(m_Offsets.size());
        const short missing = m_Average ? OUTSIDE_SAMPLE : m_Fill;
        if (std::int64_t{z} * 1024 > m_MaxZ || z < 0) {
            std::fill(out, out + width, missing);
            return;
        }
        const short* slice = slices[z];
        if (HaveAvx2()) {
            ProjectAvx2(slice, out, next);
            return;
        }
        const std::ptrdiff_t columns = m_Columns;
        for (int c = 0; c < width; ++c) {
            if (next) {
                for (std::int32_t j = m_LineStart[std::size_t(c)]; j < m_LineStart[std::size_t(c) + 1]; ++j)
                    __builtin_prefetch(next + m_Lines[std::size_t(j)], 0, 2);
            }
            const std::int32_t offset = m_Offsets[std::size_t(c)];
            if (offset < 0) {
                out[c] = missing;
                continue;
            }
            const std::int32_t weights = m_Weights[std::size_t(c)];
            const int fx = weights & 1023;
            const int fy = weights >> 16;
            const short* s = slice + offset;
            const int a = s[0] + (((s[1] - s[0]) * fx) >> 10);
            const int b = s[columns] + (((s[columns + 1] - s[columns]) * fx) >> 10);
            const int v = a + (((b - a) * fy) >> 10);
            // The maximum over the fill leaves out a sample that reads as "outside" when the fill lies below it.
            out[c] = m_Average ? static_cast<short>(v)
                     : (v == OUTSIDE_SAMPLE && m_Fill < OUTSIDE_SAMPLE) ? m_Fill
                                                                       : static_cast<short>(std::max<int>(m_Fill, v));
        }
    }

    // The lines of row z's slice, fetched before the first row of a run of rows.
    void Fetch(const short* slice) const
    {
        for (std::int32_t line : m_Lines)
            __builtin_prefetch(slice + line, 0, 3);
    }

private:
    static bool HaveAvx2()
    {
        static const bool have = __builtin_cpu_supports("avx2");
        return have;
    }

    // Project's row eight columns at a time: each gather of 32 bits reads a voxel and its right-hand neighbour.
    __attribute__((target("avx2"))) void ProjectAvx2(const short* slice, short* out, const short* next) const
    {
        const int width = static_cast<int>(m_Offsets.size());
        const int* base = reinterpret_cast<const int*>(slice);
        const __m256i down = _mm256_set1_epi32(m_Columns);
        const __m256i mask10 = _mm256_set1_epi32(1023);
        const __m256i fill = _mm256_set1_epi32(m_Fill);
        const __m256i missing = _mm256_set1_epi32(m_Average ? OUTSIDE_SAMPLE : m_Fill);
        const __m256i outside = _mm256_set1_epi32(OUTSIDE_SAMPLE);
        const bool fillBelowOutside = m_Fill < OUTSIDE_SAMPLE;
        for (int c = 0; c < width; c += 8) {
            if (next) {
                const int end = std::min(c + 8, width);
                for (std::int32_t j = m_LineStart[std::size_t(c)]; j < m_LineStart[std::size_t(end)]; ++j)
                    __builtin_prefetch(next + m_Lines[std::size_t(j)], 0, 2);
            }
            const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_Gather.data() + c));
            const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_Weights.data() + c));
            const __m256i inside = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_Inside.data() + c));
            const __m256i top = _mm256_i32gather_epi32(base, at, 2);
            const __m256i bottom = _mm256_i32gather_epi32(base, _mm256_add_epi32(at, down), 2);
            const __m256i fx = _mm256_and_si256(weights, mask10);
            const __m256i fy = _mm256_srli_epi32(weights, 16);
            // The voxel and its right-hand neighbour of each pair, sign-extended, interpolated across the row.
            const __m256i topLeft = _mm256_srai_epi32(_mm256_slli_epi32(top, 16), 16);
            const __m256i topRight = _mm256_srai_epi32(top, 16);
            const __m256i bottomLeft = _mm256_srai_epi32(_mm256_slli_epi32(bottom, 16), 16);
            const __m256i bottomRight = _mm256_srai_epi32(bottom, 16);
            const __m256i a = _mm256_add_epi32(
                topLeft, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(topRight, topLeft), fx), 10));
            const __m256i b = _mm256_add_epi32(
                bottomLeft, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(bottomRight, bottomLeft), fx), 10));
            __m256i v = _mm256_add_epi32(a, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(b, a), fy), 10));
            if (!m_Average) {
                const __m256i best = _mm256_max_epi32(fill, v);
                v = fillBelowOutside ? _mm256_blendv_epi8(best, fill, _mm256_cmpeq_epi32(v, outside)) : best;
            }
            v = _mm256_blendv_epi8(missing, v, inside);
            // Eight values of 32 bits to 16 (they fit), in order.
            const __m128i packed =
                _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
            if (c + 8 <= width) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), packed);
            } else {
                alignas(16) short tail[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(tail), packed);
                std::copy(tail, tail + (width - c), out + c);
            }
        }
    }

    static constexpr std::int32_t kLineSamples = 32;
    std::vector<std::int32_t> m_Offsets; // per image column: the first voxel's offset in the slice; -1 outside
    std::vector<std::int32_t> m_Weights; // per image column: the column fraction, the row fraction << 16
    std::vector<std::int32_t> m_LineStart; // per image column: its first entry in m_Lines
    std::vector<std::int32_t> m_Lines;     // slice offsets of the cache lines first read at each column
    std::vector<std::int32_t> m_Gather;    // m_Offsets with 0 for columns outside, in whole eights
    std::vector<std::int32_t> m_Inside;    // per column in whole eights: all ones where it samples the volume
    int m_Columns = 0;
    int m_MaxZ = -1;
    short m_Fill = AIR_SAMPLE;
    bool m_Average = false;
};

} // namespace

SectionRay SectionRayOf(const pano::ArchNormal& record, int width, int thickness, int step, int slice)
{
    double nx = 0.0, ny = 0.0;
    UnitNormal(record, nx, ny);
    return RayAcross(record, nx, ny, width, thickness, step, slice);
}

bool ComputeSectionImage(const SectionImageInputs& in, struCrossSection& section)
{
    if (section.m_bComputed || !in.normals || in.width <= 0 || in.height <= 0)
        return false;
    const int count = NormalCount(*in.normals);
    const int p = section.m_nPosition;
    if (count <= 0 || p < 1 || p > count)
        return false;
    const std::size_t pixels = std::size_t(in.width) * std::size_t(in.height);
    if (section.m_psImage.size() != pixels)
        section.m_psImage.assign(pixels, in.volumeMin);
    else
        std::fill(section.m_psImage.begin(), section.m_psImage.end(), in.volumeMin);
    if (!in.slices || in.columns <= 0 || in.rows <= 0 || in.sliceCount <= 0)
        return false;

    AppInputs app;
    app.ppSlices = in.slices;
    app.nColumns = in.columns;
    app.nRows = in.rows;
    app.nSlices = in.sliceCount;
    // The engine as a plain object: its sample bounds and mode.
    const auto engines = MakeRayEngines(app, 1, VS_ORTHO, in.width, in.height, 0, in.displayMode != 0, in.rotation);
    const CWorkerThreadRotateVolume& engine = *engines[0];
    const bool rotated = in.rotation && in.rotation->IsRotated();
    const pano::ArchNormal& record = (*in.normals)[std::size_t(p)];
    const int thickness = std::max(in.thickness, 1);
    const int rows = std::min(in.height, in.sliceCount);
    const int width = in.width;

    // Every pixel's segment has the same direction (turned with the volume) and length. A row's segments are those of
    // slice 0 moved to the row's slice: they are made once, in column-step order.
    double nx = 0.0, ny = 0.0;
    UnitNormal(record, nx, ny);
    std::vector<RaySegment> segments(static_cast<std::size_t>(width));
    std::vector<double> directions(static_cast<std::size_t>(width) * 3);
    for (int s = 0; s < width; ++s) {
        SectionRay ray = RayAcross(record, nx, ny, width, thickness, s, 0);
        if (rotated)
            in.rotation->RotateVector(&ray.direction[0], &ray.direction[1], &ray.direction[2]);
        segments[std::size_t(s)] = RaySegment{{ray.start[0], ray.start[1], ray.start[2]},
                                              {ray.end[0], ray.end[1], ray.end[2]}};
        std::copy_n(ray.direction, 3, directions.begin() + std::ptrdiff_t(s) * 3);
    }

    // The section's trace: the slab midpoints of the first and last step on the first row, turned with the volume.
    for (int s : {0, width - 1}) {
        RaySegment ray = segments[std::size_t(s)];
        if (rotated) {
            in.rotation->RotatePoint(&ray.start[0], &ray.start[1], &ray.start[2]);
            in.rotation->RotatePoint(&ray.end[0], &ray.end[1], &ray.end[2]);
        }
        (s == 0 ? section.m_dFirstX : section.m_dLastX) = (ray.start[0] + ray.end[0]) / 2.0;
        (s == 0 ? section.m_dFirstY : section.m_dLastY) = (ray.start[1] + ray.end[1]) / 2.0;
    }

    const int threads = std::clamp(in.threads, 1, std::max(1, rows));
    if (!rotated && thickness == 1) {
        // Rows in runs of neighbouring slices, so that each thread fetches the next slice's lines for the row after.
        const FlatColumns flat(engine, segments, in.columns, in.rightToLeft);
        constexpr int kRun = 8;
        const int runs = (rows + kRun - 1) / kRun;
        auto projectRun = [&](int run) {
            const int first = run * kRun, last = std::min(rows, first + kRun);
            if (first < in.sliceCount)
                flat.Fetch(in.slices[first]);
            for (int r = first; r < last; ++r) {
                const short* next = r + 1 < last ? in.slices[r + 1] : nullptr;
                flat.Project(in.slices, r, section.m_psImage.data() + std::size_t(r) * width, next);
            }
        };
        if (threads == 1) {
            for (int run = 0; run < runs; ++run)
                projectRun(run);
        } else {
            WorkerPool::Shared().ForEach(runs, threads, [&](int run, int) { projectRun(run); });
        }
    } else {
        // Slabs of several samples, and turned volumes, are walked side by side: each pixel's slab start (turned
        // through the one quaternion when the volume is turned: the rows then cross the slices), and its walk takes
        // `thickness` samples from there, one rounded step apart (a walk toward the end never turns round, so this is
        // the engine's walk of the segment). The walks of a row go to the engine together.
        const CQuaternion turn = rotated ? in.rotation->Quaternion() : CQuaternion();
        const std::int64_t step[3] = {RoundFixed(kFine * directions[0]), RoundFixed(kFine * directions[1]),
                                      RoundFixed(kFine * directions[2])};
        // Each thread's values of one row, in column-step order, and its walks' starts.
        std::vector<std::vector<short>> scratch(static_cast<std::size_t>(threads));
        std::vector<std::vector<std::int64_t>> startScratch(static_cast<std::size_t>(threads));
        auto projectRow = [&](int r, int thread) {
            std::vector<short>& values = scratch[std::size_t(thread)];
            values.resize(std::size_t(width));
            std::vector<std::int64_t>& starts = startScratch[std::size_t(thread)];
            starts.resize(std::size_t(width) * 3);
            for (int s = 0; s < width; ++s) {
                double start[3] = {segments[std::size_t(s)].start[0], segments[std::size_t(s)].start[1], double(r)};
                if (rotated)
                    in.rotation->RotatePoint(turn, &start[0], &start[1], &start[2]);
                for (int a = 0; a < 3; ++a)
                    starts[std::size_t(s) * 3 + std::size_t(a)] = TruncFixed(kFine * start[a]);
            }
            engine.ProjectParallelWalks(starts.data(), step, thickness, width, values.data());
            short* row = section.m_psImage.data() + std::size_t(r) * width;
            if (in.rightToLeft)
                std::reverse_copy(values.begin(), values.end(), row);
            else
                std::copy(values.begin(), values.end(), row);
        };
        if (threads == 1) {
            for (int r = 0; r < rows; ++r)
                projectRow(r, 0);
        } else {
            WorkerPool::Shared().ForEach(rows, threads, [&](int r, int thread) { projectRow(r, thread); });
        }
    }
    section.m_bComputed = 1;
    section.m_bZoomPending = 1;
    section.m_bDisplayCurrent = 0;
    return true;
}

AxialTraceLine SectionAxialTrace(const pano::ArchNormal& record, int width, double zoom, int panX, int cellWidth,
                                 bool zavrin)
{
    const int h = zoom > 0.0 ? static_cast<int>(100.0 / zoom) : 100;
    int a = h - panX, b = h + panX;
    const int e = (cellWidth - 200) / 2;
    if (cellWidth < a - e)
        a = h - e;
    if (cellWidth < b - e)
        b = h - e;
    if (zavrin) {
        a = -a;
        b = -b;
    }
    // The trace's middle and its direction from the first column step to the last (one voxel per step).
    const SectionRay first = SectionRayOf(record, width, 1, 0, 0);
    const SectionRay last = SectionRayOf(record, width, 1, std::max(width - 1, 0), 0);
    const double mx = (first.start[0] + last.start[0]) / 2.0, my = (first.start[1] + last.start[1]) / 2.0;
    double ux = last.start[0] - first.start[0], uy = last.start[1] - first.start[1];
    const double length = std::hypot(ux, uy);
    ux = length > 0.0 ? ux / length : 0.0;
    uy = length > 0.0 ? uy / length : 0.0;
    return {mx + a * ux, my + a * uy, mx - b * ux, my - b * uy};
}

SectionPoint SectionWindowToImage(const SectionPicture& picture, SectionPoint client)
{
    const double zoom = picture.zoom > 0.0 ? picture.zoom : 1.0;
    return SectionPoint{static_cast<int>(std::floor((client.x - picture.left) / zoom)),
                 static_cast<int>(std::floor((client.y - picture.top) / zoom))};
}

SectionPoint SectionImageToWindow(const SectionPicture& picture, int x, int y)
{
    // The first client pixel whose offset reaches the pixel's span (a tiny margin absorbs the zoom's rounding).
    const double zoom = picture.zoom > 0.0 ? picture.zoom : 1.0;
    return SectionPoint{static_cast<int>(picture.left + std::ceil(zoom * x - 1e-9)),
                 static_cast<int>(picture.top + std::ceil(zoom * y - 1e-9))};
}

bool SectionImageToVolume(const std::vector<pano::ArchNormal>& normals, int p, int width, bool rightToLeft, int x,
                          int y, const CVolumeRotation* rotation, double out[3])
{
    const int count = NormalCount(normals);
    if (count <= 0 || p < 1 || p > count)
        return false;
    const pano::ArchNormal& r = normals[std::size_t(p)];
    double nx = 0.0, ny = 0.0;
    UnitNormal(r, nx, ny);
    const int step = rightToLeft ? width - 1 - x : x;
    out[0] = r.cx - nx * (width / 2) + step * nx;
    out[1] = r.cy - ny * (width / 2) + step * ny;
    out[2] = y;
    if (rotation && rotation->IsRotated())
        rotation->RotatePoint(&out[0], &out[1], &out[2]);
    return true;
}

bool SectionVolumeToImage(const std::vector<pano::ArchNormal>& normals, int p, int width, bool rightToLeft,
                          const double point[3], const CVolumeRotation* rotation, double& x, double& y)
{
    const int count = NormalCount(normals);
    if (count <= 0 || p < 1 || p > count)
        return false;
    double v[3] = {point[0], point[1], point[2]};
    if (rotation && rotation->IsRotated())
        rotation->RotatePointInverse(&v[0], &v[1], &v[2]);
    const pano::ArchNormal& r = normals[std::size_t(p)];
    double nx = 0.0, ny = 0.0;
    UnitNormal(r, nx, ny);
    const double step = (v[0] - r.cx) * nx + (v[1] - r.cy) * ny + (width / 2);
    x = rightToLeft ? width - 1 - step : step;
    y = v[2];
    return true;
}

SectionBlock ClampSectionBlock(double x0, double y0, int z0, double x1, double y1, int z1, int columns, int rows,
                            int slices)
{
    SectionBlock box;
    if (columns < 4 || rows < 4 || slices < 4 || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1)
        || !std::isfinite(y1))
        return box;
    // One axis: [lo, hi] clamped to 0..size-1, its length lowered to a multiple of 4 and raised to at least 4 (moved
    // back inside the volume when that passes its end).
    auto axis = [](double lo, double hi, int size, int& first, int& length) {
        if (lo > hi)
            std::swap(lo, hi);
        if (hi < 0.0 || lo > size - 1.0) {
            first = 0;
            length = 0;
            return;
        }
        const int a = static_cast<int>(std::floor(std::max(lo, 0.0)));
        const int b = static_cast<int>(std::ceil(std::min(hi, size - 1.0)));
        length = std::max((b - a + 1) / 4 * 4, 4);
        first = std::clamp(a, 0, size - length);
    };
    axis(x0, x1, columns, box.x0, box.sx);
    axis(y0, y1, rows, box.y0, box.sy);
    axis(z0, z1, slices, box.z0, box.sz);
    if (box.Empty())
        box = SectionBlock{};
    return box;
}

} // namespace vx::implant
