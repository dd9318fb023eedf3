/*
 * Turns marked or estimated canal points into the sets, bytes, paths and pixel lists that the
 * Implant screen shows and stores. Marked points are split by side, extracted nodes are filled in
 * to unbroken voxel runs, and the resulting set travels as a heap block or as file bytes, in both
 * cases with the left count first but the right points first. For display, SectionCanalPixels
 * projects points to pixels, and BuildOverlayPixels turns pixels into weighted overlay entries.
 * The functions share no state: each works from its arguments, and failures come back as null,
 * false or an empty result.
 */
#include "screens/implant/model/NerveCanal.h"

#include "core/BinaryFields.h"
#include "screens/vr/model/VRTransferFunction.h"
#include "platform/imaging/Resize.h"
#include "volume/StatusFileHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vx::implant {

namespace {

// One point is three int32 values. The block's allocation and the file's size check both rest on
// this, so a new field in CanalPoint means changing the block and file code together.
constexpr std::size_t kRecordBytes = 12;
constexpr std::size_t kHeaderBytes = 12;

} // namespace

// A size of zero or less admits no point, so an empty volume gives two empty sides in
// SplitCanalPoints.
bool InsideVolume(const CanalPoint& p, int columns, int rows, int slices)
{
    return p.x >= 0 && p.y >= 0 && p.z >= 0 && p.x < columns && p.y < rows && p.z < slices;
}

CanalSides SplitCanalPoints(const std::vector<CanalPoint>& marked, int columns, int rows, int slices)
{
    CanalSides sides;
    for (const CanalPoint& p : marked) {
        // The volume's corner (0, 0, 0) would pass InsideVolume, so this test is what keeps it
        // out. A point such as (0, 0, 5) still counts.
        if (p.x <= 0 && p.y <= 0 && p.z <= 0)
            continue;
        if (!InsideVolume(p, columns, rows, slices))
            continue;
        (IsLeftCanalPoint(p.x, columns) ? sides.left : sides.right).push_back(p);
    }
    return sides;
}

MarkingButtons MarkingButtonsFor(const std::vector<CanalPoint>& marked, int columns, int rows, int slices)
{
    MarkingButtons b;
    // Fewer than two marks can't fill a side, so the split is skipped and every button stays off.
    if (marked.size() < 2)
        return b;
    const CanalSides sides = SplitCanalPoints(marked, columns, rows, slices);
    b.left = sides.left.size() >= 2;
    b.right = sides.right.size() >= 2;
    // The total counts all marks, even those SplitCanalPoints drops, so it can't replace the two
    // side tests.
    b.both = marked.size() > 3 && b.left && b.right;
    return b;
}

std::vector<CanalPoint> DensifyCanalPath(const std::vector<CanalPoint>& nodes)
{
    std::vector<CanalPoint> points;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const CanalPoint& b = nodes[i];
        if (i > 0) {
            const CanalPoint& a = nodes[i - 1];
            // The longest axis sets the number of steps, so no coordinate moves by more than one
            // voxel per step. From (0, 0, 0) to (4, 2, 0) there are 4 steps, and the points
            // between are (1, 1, 0), (2, 1, 0) and (3, 2, 0).
            const int steps = std::max({std::abs(b.x - a.x), std::abs(b.y - a.y), std::abs(b.z - a.z)});
            // k stops before steps because the end node is added below, unrounded. When a segment
            // exists, the first node is already in the list, so back() is valid.
            for (int k = 1; k < steps; ++k) {
                const double t = double(k) / steps;
                const CanalPoint p{std::int32_t(std::lround(a.x + t * (b.x - a.x))),
                                   std::int32_t(std::lround(a.y + t * (b.y - a.y))),
                                   std::int32_t(std::lround(a.z + t * (b.z - a.z)))};
                if (!(p == points.back()))
                    points.push_back(p);
            }
        }
        // Two equal nodes in a row give zero steps and are stored once. Only neighbours are
        // compared, so a path that returns to an earlier voxel keeps both visits.
        if (points.empty() || !(b == points.back()))
            points.push_back(b);
    }
    return points;
}

std::vector<CanalPoint> NerveCanalSet::All() const
{
    std::vector<CanalPoint> all(right);
    all.insert(all.end(), left.begin(), left.end());
    return all;
}

// The caller owns the block. NerveCanalSetOf reads the same layout, so the two must change
// together.
void* MakeNerveCanalBlock(const NerveCanalSet& set)
{
    // Three right and two left points with ten spare records take 12 + 15 * 12 = 192 bytes. calloc
    // leaves the spare records zero, and the counts in the header don't include them.
    const std::size_t records = set.right.size() + set.left.size() + kNerveSpareRecords;
    auto* block = static_cast<std::int32_t*>(std::calloc(1, kHeaderBytes + records * kRecordBytes));
    if (!block)
        return nullptr;
    block[0] = std::int32_t(set.left.size());
    block[1] = std::int32_t(set.right.size());
    block[2] = set.third;
    std::int32_t* p = block + 3;
    for (const std::vector<CanalPoint>* side : {&set.right, &set.left})
        for (const CanalPoint& c : *side) {
            *p++ = c.x;
            *p++ = c.y;
            *p++ = c.z;
        }
    return block;
}

NerveCanalSet NerveCanalSetOf(const void* block)
{
    NerveCanalSet set;
    if (!block)
        return set;
    const auto* b = static_cast<const std::int32_t*>(block);
    // A negative count is taken as 0. The block carries no size of its own, so it must really hold
    // as many records as its counts say.
    const int left = std::max(b[0], 0), right = std::max(b[1], 0);
    set.third = b[2];
    const std::int32_t* p = b + 3;
    // The cursor is captured by reference, so the second call goes on where the first stopped. The
    // right side must therefore be taken first.
    auto take = [&p](std::vector<CanalPoint>& out, int count) {
        out.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i, p += 3)
            out.push_back({p[0], p[1], p[2]});
    };
    take(set.right, right);
    take(set.left, left);
    return set;
}

// --- "ncData.bin" ---------------------------------------------------------------------------------------------

namespace {

void WriteSet(BinaryWriter& out, const NerveCanalSet& set)
{
    out.WriteInt32(std::int32_t(set.left.size()));
    out.WriteInt32(std::int32_t(set.right.size()));
    out.WriteInt32(set.third);
    for (const std::vector<CanalPoint>* side : {&set.right, &set.left})
        for (const CanalPoint& p : *side) {
            out.WriteInt32(p.x);
            out.WriteInt32(p.y);
            out.WriteInt32(p.z);
        }
}

// Missing is a normal outcome and leaves the output empty; only Damaged makes the whole read fail.
enum class SetRead { Missing, Read, Damaged };

SetRead ReadSet(BinaryReader& in, std::optional<NerveCanalSet>& out)
{
    if (in.AtEnd())
        return SetRead::Missing;
    std::int32_t left = 0, right = 0, third = 0;
    if (!in.ReadInt32(left) || !in.ReadInt32(right) || !in.ReadInt32(third))
        return SetRead::Damaged;
    if (left < 0 || right < 0)
        return SetRead::Damaged;
    // The sum is made in 64 bits because two large int32 counts would overflow. Dividing the
    // remaining bytes avoids a second overflow: 30 bytes left hold 2 records, so a count of 3 is
    // refused before any vector is sized.
    const qint64 records = qint64(left) + right;
    if (records > in.Remaining() / qint64(kRecordBytes))
        return SetRead::Damaged;
    // The header has been consumed by now, so an empty point set is skipped and the next call
    // still starts at the path's header.
    if (records == 0)
        return SetRead::Missing;
    NerveCanalSet set;
    set.third = third;
    set.right.resize(std::size_t(right));
    set.left.resize(std::size_t(left));
    for (std::vector<CanalPoint>* side : {&set.right, &set.left})
        for (CanalPoint& p : *side)
            if (!in.ReadInt32(p.x) || !in.ReadInt32(p.y) || !in.ReadInt32(p.z))
                return SetRead::Damaged;
    // Set only after every record was read, so a failed read leaves no partial set behind.
    out = std::move(set);
    return SetRead::Read;
}

} // namespace

// Null points give a file of the title alone, which ReadNerveCanalData accepts as two missing
// sets.
QByteArray WriteNerveCanalData(const NerveCanalSet* points, const NerveCanalSet* path)
{
    BinaryWriter out;
    out.WriteBytes(StatusFileHeader::Make(kNerveCanalFileTitle));
    if (points) {
        WriteSet(out, *points);
        if (path)
            WriteSet(out, *path);
    }
    return out.Take();
}

bool ReadNerveCanalData(const QByteArray& bytes, std::optional<NerveCanalSet>& points,
                        std::optional<NerveCanalSet>& path)
{
    // The view is cut to the bytes present, since first() must not ask for more than the array
    // holds.
    const QByteArrayView header = QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), StatusFileHeader::kSize));
    if (!StatusFileHeader::Matches(header, kNerveCanalFileTitle, int(std::strlen(kNerveCanalFileTitle))))
        return false;
    BinaryReader in(bytes);
    in.Skip(StatusFileHeader::kSize);
    std::optional<NerveCanalSet> newPoints, newPath;
    try {
        // The order matters: both calls advance the same reader, and the points come before the
        // path. The results go to locals first, so damage in the path also leaves the caller's
        // points as they were.
        if (ReadSet(in, newPoints) == SetRead::Damaged || ReadSet(in, newPath) == SetRead::Damaged)
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    points = std::move(newPoints);
    path = std::move(newPath);
    return true;
}

// --- The canal path ---------------------------------------------------------------------------------------------

CanalSidePath BuildCanalSidePath(const std::vector<CanalPoint>& side, const CanalToPano& toPano, bool handles)
{
    CanalSidePath result;
    if (side.size() < 4 || !toPano)
        return result;
    struct Mapped {
        int column;
        int row;
        std::size_t source;
    };
    std::vector<Mapped> mapped;
    mapped.reserve(side.size());
    for (std::size_t i = 0; i < side.size(); ++i) {
        int column = 0, row = 0;
        // Points without a panoramic column drop out here. The index kept with the others leads
        // back to the volume point after sorting.
        if (toPano(side[i], column, row))
            mapped.push_back({column, row, i});
    }
    // The stable sort keeps input order within a column, which decides which of two equally near
    // points is chosen below.
    std::stable_sort(mapped.begin(), mapped.end(), [](const Mapped& a, const Mapped& b) { return a.column < b.column; });

    // The representatives of the completed column groups: (column, row) and the chosen original point.
    struct Representative {
        double column;
        double row;
        CanalPoint point;
    };
    std::vector<Representative> reps;
    std::size_t start = 0;
    // i runs one past the last entry to detect the end of the final group. If all points share one
    // column, no group is completed and the path stays empty.
    for (std::size_t i = 1; i <= mapped.size(); ++i) {
        if (i < mapped.size() && mapped[i].column == mapped[start].column)
            continue;
        if (i == mapped.size())
            break;   // the last column's group is never completed
        int low = mapped[start].row, high = mapped[start].row;
        for (std::size_t k = start; k < i; ++k) {
            low = std::min(low, mapped[k].row);
            high = std::max(high, mapped[k].row);
        }
        const int column = mapped[start].column;
        // Rows 10, 11 and 14 give (10 + 14) / 2 = 12, and the point in row 11 is chosen as the
        // nearest. The path gets that real point, while the length is measured from row 12.
        const int representative = (low + high) / 2;
        std::size_t best = start;
        long long bestDistance = -1;
        for (std::size_t k = start; k < i; ++k) {
            const long long d = std::llabs(static_cast<long long>(mapped[k].row) - representative);
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = k;
                if (d == 0)
                    break;
            }
        }
        best = std::min(best, mapped.size() - 1);
        const CanalPoint chosen = side[mapped[best].source];
        result.path.push_back(chosen);
        if (!reps.empty())
            result.length += std::hypot(column - reps.back().column, representative - reps.back().row);
        reps.push_back({double(column), double(representative), chosen});
        start = i;
    }
    // With fewer than two completed columns the length is 0 and there is nothing to divide.
    if (!handles || result.length <= 0.0)
        return result;
    const double fifth = result.length / 5.0;
    double walked = 0.0;
    for (std::size_t k = 1; k < reps.size() && result.handleCount < 4; ++k) {
        walked += std::hypot(reps[k].column - reps[k - 1].column, reps[k].row - reps[k - 1].row);
        // The surplus carries over to the next step. Eleven columns in one row have length 10 and
        // a fifth of 2, so the handles fall on the 3rd, 5th, 7th and 9th. Each step places at most
        // one handle, so a path of two columns gets just one.
        if (walked >= fifth) {
            result.handles[std::size_t(result.handleCount++)] = reps[k].point;
            walked -= fifth;
        }
    }
    return result;
}

// --- Overlay ----------------------------------------------------------------------------------------------------

std::vector<OverlayPixel> BuildOverlayPixels(const std::vector<PixelPoint>& pixels, int width, int height,
                                             int zoomedWidth, int zoomedHeight)
{
    std::vector<OverlayPixel> list;
    if (width <= 0 || height <= 0 || zoomedWidth <= 0 || zoomedHeight <= 0)
        return list;
    try {
        // The mask merges repeated pixels, such as those of overlapping 3 x 3 blocks, so each
        // position is listed once.
        std::vector<std::uint8_t> mask(std::size_t(width) * height, 0);
        // The bounds start inverted; maxX still at -1 means that no pixel fell inside the image.
        int minX = width, minY = height, maxX = -1, maxY = -1;
        for (const PixelPoint& p : pixels) {
            if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height)
                continue;
            mask[std::size_t(p.y) * width + p.x] = 255;
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
        if (maxX < 0)
            return list;
        if (width == zoomedWidth && height == zoomedHeight) {
            for (int y = minY; y <= maxY; ++y)
                for (int x = minX; x <= maxX; ++x)
                    if (mask[std::size_t(y) * width + x])
                        list.push_back({x, y, 255});
            return list;
        }
        std::vector<std::uint8_t> zoomed(std::size_t(zoomedWidth) * zoomedHeight, 0);
        if (!vx::imaging::ResizeCubicGrey8(mask.data(), width, height, zoomed.data(), zoomedWidth, zoomedHeight))
            return list;
        // Only the zoomed rows and columns near the marked pixels can be non-zero (the kernel reaches two samples).
        const int x0 = std::max(0, int(std::floor((minX - 2.0) * zoomedWidth / width)));
        // Marked column 10 in a width of 100 zoomed to 200 gives columns 16 to 24. Rounding
        // outwards and clamping keep the edge pixels without leaving the image.
        const int x1 = std::min(zoomedWidth - 1, int(std::ceil((maxX + 2.0) * zoomedWidth / width)));
        const int y0 = std::max(0, int(std::floor((minY - 2.0) * zoomedHeight / height)));
        const int y1 = std::min(zoomedHeight - 1, int(std::ceil((maxY + 2.0) * zoomedHeight / height)));
        for (int y = y0; y <= y1; ++y) {
            const std::uint8_t* row = zoomed.data() + std::size_t(y) * zoomedWidth;
            for (int x = x0; x <= x1; ++x)
                if (row[x])
                    list.push_back({x, y, row[x]});
        }
    } catch (const std::bad_alloc&) {
        // Growing the list can also run out of memory; a partly built overlay is discarded.
        list.clear();
    }
    return list;
}

bool InAxialSlab(int z, int slice, int thickness)
{
    // Both ends count, so thickness t covers t + 1 slices. Around slice 10, a thickness of 3 shows
    // 9 to 12, the odd slice going to the upper side.
    return z >= slice - thickness / 2 && z <= slice + thickness - thickness / 2;
}

std::vector<PixelPoint> SectionCanalPixels(const std::vector<CanalPoint>& points, const SectionGeometry& s,
                                           double halfThickness)
{
    std::vector<PixelPoint> pixels;
    if (s.width <= 0 || s.height <= 0)
        return pixels;
    const double mx = (s.x1 + s.x2) / 2.0, my = (s.y1 + s.y2) / 2.0;
    const double length = std::hypot(s.x2 - s.x1, s.y2 - s.y1);
    // A zero-length segment gets a zero direction, which avoids dividing by 0 and puts its points
    // in the middle column.
    const double ux = length > 0.0 ? (s.x2 - s.x1) / length : 0.0;
    const double uy = length > 0.0 ? (s.y2 - s.y1) / length : 0.0;
    for (const CanalPoint& p : points) {
        const double dx = p.x - mx, dy = p.y - my;
        // Off the plane: along the curve (across the segment); a degenerate segment compares the distance to its
        // midpoint.
        const double off = length > 0.0 ? std::abs(dx * uy - dy * ux) : std::hypot(dx, dy);
        if (off > halfThickness)
            continue;
        // The column the section's image shows the point in: steps from the segment's start, mirrored sections
        // counted from the last column (as the section maps volume points to its pixels).
        const int step = s.width / 2 + int(std::lround(dx * ux + dy * uy));
        const int column = s.mirrored ? s.width - 1 - step : step;
        const int row = p.z;
        for (int y = row - 1; y <= row + 1; ++y)
            for (int x = column - 1; x <= column + 1; ++x)
                if (x >= 0 && y >= 0 && x < s.width && y < s.height)
                    pixels.push_back({x, y});
    }
    return pixels;
}

double NextOverlayIntensity(double k)
{
    k += 0.7;
    // A little slack so that the sums of 0.7 land on the same three values every time round.
    if (k > 2.1 + 1e-9)
        k = 0.7;
    // Rounding to one decimal stops the error of repeated additions from building up: 0.7, 1.4,
    // 2.1, then 0.7 again.
    return std::round(k * 10.0) / 10.0;
}

short NerveStampValue(short volumeMax)
{
    // The cast drops the fraction, so a maximum of 1005 gives 904. Both limits of the band are
    // themselves accepted.
    const int value = static_cast<int>(0.9 * volumeMax);
    if (value < kCanalTissueLow || value > kCanalTissueHigh)
        return static_cast<short>((kCanalTissueLow + kCanalTissueHigh) / 2);
    return static_cast<short>(value);
}

} // namespace vx::implant
