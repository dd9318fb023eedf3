#include "volume/AxisProjection.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace vx::reslice {

namespace {

constexpr short kMissing = OUTSIDE_SAMPLE;

// Image rows of the axial view taken together: their accumulators stay in the first-level cache while each slice's
// rows under them are read in one stretch.
constexpr int kBandRows = 16;
// Samples taken together per pass over the accumulators.
constexpr int kGroup = 4;

// The image columns whose rays read something, and where each reads in a slice row (axes y and z: the voxel's column)
// or in a slice (axis x: the start of the voxel's row).
struct Lanes {
    std::vector<int> pixel;
    std::vector<std::ptrdiff_t> offset;
    bool contiguous = false;   // offsets one after the other: the lanes read a run of voxels
};

Lanes LanesOf(const AxisProjection& job)
{
    Lanes lanes;
    const std::ptrdiff_t scale = job.axis == 0 ? job.columns : 1;
    for (int k = 0; k < job.width; ++k) {
        if (job.columnVoxel[k] < 0)
            continue;
        lanes.pixel.push_back(k);
        lanes.offset.push_back(job.columnVoxel[k] * scale);
    }
    lanes.contiguous = scale == 1;
    for (std::size_t i = 1; i < lanes.offset.size() && lanes.contiguous; ++i)
        lanes.contiguous = lanes.offset[i] == lanes.offset[i - 1] + 1;
    return lanes;
}

// What one thread keeps from share to share.
struct Scratch {
    std::vector<short> best;
    std::vector<int> sum;
    std::vector<int> kept;
    std::vector<int> rows;
};

// best[i] = max(best[i], sample i of each source), a source's sample i being src[i] (contiguous lanes) or
// src[offset[i]]. Missing samples are taken as the fill where `skipMissing` (a fill below -32500); elsewhere they can
// never beat the fill best starts from.
void MaxInto(short* best, const short* const* sources, int sourceCount, const Lanes& lanes, short fill,
             bool skipMissing)
{
    const int n = static_cast<int>(lanes.offset.size());
    if (skipMissing) {
        for (int s = 0; s < sourceCount; ++s) {
            const short* src = sources[s];
            for (int i = 0; i < n; ++i) {
                const short v = lanes.contiguous ? src[i] : src[lanes.offset[i]];
                best[i] = std::max(best[i], v == kMissing ? fill : v);
            }
        }
        return;
    }
    if (!lanes.contiguous) {
        const std::ptrdiff_t* offset = lanes.offset.data();
        for (int s = 0; s < sourceCount; ++s) {
            const short* src = sources[s];
            for (int i = 0; i < n; ++i)
                best[i] = std::max(best[i], src[offset[i]]);
        }
        return;
    }
    int s = 0;
    for (; s + 4 <= sourceCount; s += 4) {
        const short* a = sources[s];
        const short* b = sources[s + 1];
        const short* c = sources[s + 2];
        const short* d = sources[s + 3];
        for (int i = 0; i < n; ++i)
            best[i] = std::max(best[i], std::max(std::max(a[i], b[i]), std::max(c[i], d[i])));
    }
    for (; s < sourceCount; ++s) {
        const short* a = sources[s];
        for (int i = 0; i < n; ++i)
            best[i] = std::max(best[i], a[i]);
    }
}

// sum[i] and kept[i] take in sample i of each of N sources (a run each) that is not missing.
template <int N>
void SumRuns(int* sum, int* kept, const short* const* sources, int n)
{
    const short* src[N];
    for (int j = 0; j < N; ++j)
        src[j] = sources[j];
    for (int i = 0; i < n; ++i) {
        int total = 0;
        int count = 0;
        for (int j = 0; j < N; ++j) {
            const int v = src[j][i];
            const bool keep = v != kMissing;
            total += keep ? v : 0;
            count += keep ? 1 : 0;
        }
        sum[i] += total;
        kept[i] += count;
    }
}

// sum[i] and kept[i] take in sample i of each source that is not missing.
void SumInto(int* sum, int* kept, const short* const* sources, int sourceCount, const Lanes& lanes)
{
    const int n = static_cast<int>(lanes.offset.size());
    if (lanes.contiguous) {
        int s = 0;
        for (; s + 4 <= sourceCount; s += 4)
            SumRuns<4>(sum, kept, sources + s, n);
        for (; s < sourceCount; ++s)
            SumRuns<1>(sum, kept, sources + s, n);
        return;
    }
    for (int s = 0; s < sourceCount; ++s) {
        const short* src = sources[s];
        for (int i = 0; i < n; ++i) {
            const int v = src[lanes.offset[i]];
            const bool keep = v != kMissing;
            sum[i] += keep ? v : 0;
            kept[i] += keep ? 1 : 0;
        }
    }
}

// The mean of `kept` samples summing to `sum`, truncated toward zero.
inline short MeanOf(int sum, int kept)
{
    return static_cast<short>(static_cast<int>(static_cast<double>(sum) / static_cast<double>(kept)));
}

// The image rows rows[0 .. rowCount - 1], each with its lanes' accumulators one after the other, fed kGroup samples
// at a time with the source sourceOf(row, i) gives for the row's sample i along the axis; then written out.
template <class SourceOf>
void ReduceRows(const AxisProjection& job, const Lanes& lanes, const int* rows, int rowCount, Scratch& scratch,
                SourceOf&& sourceOf)
{
    const std::size_t n = lanes.offset.size();
    const std::size_t total = n * static_cast<std::size_t>(rowCount);
    const bool skipMissing = job.fill < kMissing;
    const short* sources[kGroup];
    if (job.average) {
        scratch.sum.assign(total, 0);
        scratch.kept.assign(total, 0);
    } else {
        scratch.best.assign(total, job.fill);
    }
    for (int i = 0; i < job.count; i += kGroup) {
        const int group = std::min(kGroup, job.count - i);
        for (int j = 0; j < rowCount; ++j) {
            for (int g = 0; g < group; ++g)
                sources[g] = sourceOf(rows[j], i + g);
            if (job.average)
                SumInto(scratch.sum.data() + j * n, scratch.kept.data() + j * n, sources, group, lanes);
            else
                MaxInto(scratch.best.data() + j * n, sources, group, lanes, job.fill, skipMissing);
        }
    }
    for (int j = 0; j < rowCount; ++j) {
        short* out = job.output + static_cast<std::ptrdiff_t>(rows[j]) * job.width;
        const std::size_t at = j * n;
        for (std::size_t i = 0; i < n; ++i) {
            if (!job.average)
                out[lanes.pixel[i]] = scratch.best[at + i];
            else if (scratch.kept[at + i] != 0)
                out[lanes.pixel[i]] = MeanOf(scratch.sum[at + i], scratch.kept[at + i]);
        }
    }
}

// Image row r of the side-to-side view: each pixel the maximum or mean of a run of voxels of one slice row.
void ReduceRuns(const AxisProjection& job, const Lanes& lanes, int r, const short* slice)
{
    short* out = job.output + static_cast<std::ptrdiff_t>(r) * job.width;
    const int last = job.first + (job.count - 1) * job.step;
    const int low = std::min(job.first, last);
    const int stride = job.step < 0 ? -job.step : job.step;
    const bool skipMissing = job.fill < kMissing;
    for (std::size_t i = 0; i < lanes.offset.size(); ++i) {
        const short* run = slice + lanes.offset[i] + low;
        if (job.average) {
            int sum = 0;
            int kept = 0;
            auto add = [&](auto step) {
                for (int x = 0; x < job.count; ++x) {
                    const int v = run[x * step];
                    const bool keep = v != kMissing;
                    sum += keep ? v : 0;
                    kept += keep ? 1 : 0;
                }
            };
            // A run of consecutive voxels is summed many at a time.
            if (stride == 1)
                add(std::integral_constant<int, 1>{});
            else
                add(stride);
            if (kept != 0)
                out[lanes.pixel[i]] = MeanOf(sum, kept);
            continue;
        }
        short best = job.fill;
        if (skipMissing) {
            for (int x = 0; x < job.count; ++x) {
                const short v = run[x * stride];
                best = std::max(best, v == kMissing ? job.fill : v);
            }
        } else if (stride == 1) {
            for (int x = 0; x < job.count; ++x)
                best = std::max(best, run[x]);
        } else {
            for (int x = 0; x < job.count; ++x)
                best = std::max(best, run[x * stride]);
        }
        out[lanes.pixel[i]] = best;
    }
}

} // namespace

bool ProjectAlongAxis(const AxisProjection& job, int threads, const std::function<bool()>& stop)
{
    if (job.count <= 0 || job.width <= 0 || job.height <= 0)
        return !stop();
    const Lanes lanes = LanesOf(job);
    std::vector<int> rows;
    for (int r = 0; r < job.height; ++r) {
        if (job.rowVoxel[r] >= 0)
            rows.push_back(r);
    }
    if (lanes.offset.empty() || rows.empty())
        return !stop();

    // The image is shared out in bands of rows along z (they read the same slices), in single rows along x and y
    // (one slice each).
    const int rowCount = static_cast<int>(rows.size());
    const int rowsPerShare = job.axis == 2 ? kBandRows : 1;
    const int shares = (rowCount + rowsPerShare - 1) / rowsPerShare;
    vx::WorkerPool& pool = vx::WorkerPool::Shared();
    threads = std::clamp(threads, 1, shares);
    std::vector<Scratch> scratch(static_cast<std::size_t>(std::min(threads, pool.Threads())));
    std::atomic<bool> stopped{false};
    const std::ptrdiff_t columns = job.columns;
    pool.ForEach(shares, threads, [&](int share, int thread) {
        if (stopped.load(std::memory_order_relaxed))
            return;
        if (stop()) {
            stopped = true;
            return;
        }
        const int* mine = rows.data() + static_cast<std::ptrdiff_t>(share) * rowsPerShare;
        const int count = std::min(rowsPerShare, rowCount - share * rowsPerShare);
        Scratch& own = scratch[static_cast<std::size_t>(thread)];
        const std::ptrdiff_t lead = lanes.contiguous ? lanes.offset[0] : 0;
        switch (job.axis) {
        case 2:
            ReduceRows(job, lanes, mine, count, own, [&](int r, int i) -> const short* {
                return job.slices[job.first + i * job.step] + job.rowVoxel[r] * columns + lead;
            });
            break;
        case 1:
            ReduceRows(job, lanes, mine, count, own, [&](int r, int i) -> const short* {
                return job.slices[job.rowVoxel[r]] + (job.first + i * job.step) * columns + lead;
            });
            break;
        default:
            ReduceRuns(job, lanes, mine[0], job.slices[job.rowVoxel[mine[0]]]);
            break;
        }
    });
    return !stopped.load();
}

} // namespace vx::reslice
