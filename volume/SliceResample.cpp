#include "volume/SliceResample.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vx::load {

namespace {

// New slices computed between two looks at the progress callback.
constexpr int kSlicesPerRun = 16;
// Rounding of positions written with a few decimals: a height this close to a slice's counts as the slice's.
constexpr double kSameHeightMm = 1e-6;

// True when the positions give every slice a finite height, from the highest down, over more than one place.
bool UsablePositions(const SliceResampleInputs& in)
{
    if (in.count < 2 || in.positions.size() != static_cast<std::size_t>(in.count))
        return false;
    for (std::size_t i = 0; i < in.positions.size(); ++i) {
        if (!std::isfinite(in.positions[i]) || (i > 0 && in.positions[i] > in.positions[i - 1]))
            return false;
    }
    return in.positions.front() - in.positions.back() > kSameHeightMm;
}

// The depth of slice i below slice 0 (mm).
double DepthOf(const SliceResampleInputs& in, bool positioned, int i)
{
    if (!positioned)
        return i * in.sliceThickness;
    return in.positions.front() - in.positions[static_cast<std::size_t>(i)];
}

// Where a new slice takes its samples: between read slices `upper` and `upper + 1`, `weight` of the way down.
struct Source {
    int upper = 0;
    double weight = 0.0;
};

void BlendSlice(const short* a, const short* b, double weight, std::size_t samples, short* out)
{
    if (weight <= 0.0 || a == b) {
        std::memcpy(out, a, samples * sizeof(short));
        return;
    }
    if (weight >= 1.0) {
        std::memcpy(out, b, samples * sizeof(short));
        return;
    }
    constexpr short kMark = std::numeric_limits<short>::max();
    const short* nearer = weight < 0.5 ? a : b;
    // Weights in 1/65536: the sum of two int16 samples times the weight stays well within 64 bits.
    const auto wb = static_cast<std::int64_t>(std::lround(weight * 65536.0));
    const std::int64_t wa = 65536 - wb;
    for (std::size_t i = 0; i < samples; ++i) {
        if (a[i] == kMark || b[i] == kMark) {
            out[i] = nearer[i];
            continue;
        }
        const std::int64_t sum = wa * a[i] + wb * b[i];
        // Rounded to the nearest, halves away from zero.
        const std::int64_t value = sum >= 0 ? (sum + 32768) >> 16 : -((-sum + 32768) >> 16);
        out[i] = static_cast<short>(value);
    }
}

} // namespace

SliceResamplePlan PlanSliceResample(const SliceResampleInputs& in)
{
    SliceResamplePlan plan;
    plan.slices = std::max(0, in.count);
    plan.spacing = in.sliceThickness;
    if (UsablePositions(in))
        plan.spacing = (in.positions.front() - in.positions.back()) / (in.count - 1);
    if (in.count < 2 || !(in.pixelSpacing > 0.0) || !std::isfinite(in.pixelSpacing) || !(plan.spacing > 0.0)
        || !std::isfinite(plan.spacing))
        return plan;
    const double height = plan.spacing * (in.count - 1);
    if (std::fabs(height - in.pixelSpacing * (in.count - 1)) < 0.5 * in.pixelSpacing)
        return plan;
    const double slices = std::floor(height / in.pixelSpacing + 1e-6) + 1.0;
    plan.resample = true;
    plan.slices = slices > static_cast<double>(std::numeric_limits<int>::max())
                      ? std::numeric_limits<int>::max()
                      : static_cast<int>(slices);
    return plan;
}

SliceResampleResult ResampleSlices(const SliceResampleInputs& in)
{
    SliceResampleResult result;
    result.plan = PlanSliceResample(in);
    result.spacing = result.plan.spacing;
    result.slices = std::max(0, in.count);
    if (!result.plan.resample || !in.slices || in.columns <= 0 || in.rows <= 0)
        return result;

    const auto samples = static_cast<std::uint64_t>(in.columns) * static_cast<std::uint64_t>(in.rows);
    const int outCount = result.plan.slices;
    const std::uint64_t sliceBytes = samples * sizeof(short);
    if (outCount > in.maxSlices || outCount <= 0 || sliceBytes == 0
        || static_cast<std::uint64_t>(outCount) > in.maxBytes / sliceBytes) {
        result.status = SliceResampleStatus::Refused;
        return result;
    }

    // Each new slice's source pair, walking down the read slices once: the slice above the new one's height (the
    // first of slices at one height) and the next one below.
    const bool positioned = UsablePositions(in);
    std::vector<Source> sources(static_cast<std::size_t>(outCount));
    int upper = 0;
    for (int k = 0; k < outCount; ++k) {
        const double depth = k * in.pixelSpacing;
        while (upper + 1 < in.count && DepthOf(in, positioned, upper + 1) < depth - kSameHeightMm)
            ++upper;
        Source& s = sources[static_cast<std::size_t>(k)];
        s.upper = upper;
        if (upper + 1 >= in.count)
            continue;   // just below the lowest slice by rounding: that slice
        const double top = DepthOf(in, positioned, upper);
        const double gap = DepthOf(in, positioned, upper + 1) - top;
        if (depth - top <= kSameHeightMm || !(gap > 0.0))
            continue;
        s.weight = depth >= top + gap - kSameHeightMm ? 1.0 : std::clamp((depth - top) / gap, 0.0, 1.0);
    }

    auto block = std::make_unique<vx::LargeBlock>();
    auto* out = static_cast<short*>(block->Obtain(static_cast<std::size_t>(sliceBytes * outCount)));
    if (!out) {
        result.status = SliceResampleStatus::Refused;
        return result;
    }
    vx::WorkerPool& pool = vx::WorkerPool::Shared();
    const int threads = in.threads > 0 ? std::min(in.threads, pool.Threads()) : pool.Threads();
    for (int first = 0; first < outCount; first += kSlicesPerRun) {
        if (in.progress && !in.progress(first, outCount)) {
            result.status = SliceResampleStatus::Cancelled;
            return result;
        }
        const int run = std::min(kSlicesPerRun, outCount - first);
        pool.ForEach(run, threads, [&](int item, int) {
            const int k = first + item;
            const Source& s = sources[static_cast<std::size_t>(k)];
            const short* a = in.slices[s.upper];
            const short* b = s.upper + 1 < in.count ? in.slices[s.upper + 1] : a;
            BlendSlice(a, b, s.weight, static_cast<std::size_t>(samples), out + samples * static_cast<std::uint64_t>(k));
        });
    }
    if (in.progress && !in.progress(outCount, outCount)) {
        result.status = SliceResampleStatus::Cancelled;
        return result;
    }
    result.status = SliceResampleStatus::Resampled;
    result.block = std::move(block);
    result.spacing = in.pixelSpacing;
    result.slices = outCount;
    return result;
}

} // namespace vx::load
