// The nerve-canal extraction end to end on the canal block phantom: time per stage and in all, the search's largest
// distance and bucket, the working memory of the tracing, and the traced line's distance from the true centre line.
// Also the path search against a plain binary-heap search with the same step costs.
//
// Usage: nce [runs]   (default 3; medians of the end-to-end time)

#include "bench/BenchTiming.h"
#include "detection/nce/CanalTracer.h"
#include "detection/nce/GaussDerivativeFilter.h"
#include "detection/nce/TubeAnalysis.h"
#include "detection/nce/MinimalPathSearch.h"
#include "detection/nce/NCEContext.h"
#include "detection/nce/NCEParams.h"
#include "tools/studygen/Phantom.h"

#ifdef VEXA_BENCH_ITK
#include <itkHessian3DToVesselnessMeasureImageFilter.h>
#include <itkHessianRecursiveGaussianImageFilter.h>
#include <itkImage.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <random>
#include <vector>

using LibImage::CPt3Df;
using LibImage::CVolStack;
using vx::bench::MedianMs;

namespace {

// One phantom size to measure. The voxel edge in mm serves both in the slice plane and between
// slices, so the phantoms are isotropic, and the name starts each of the case's figures in the
// printed report.
struct Case {
    const char* name;
    int columns, rows, slices;
    double voxel;
};

// Distances (mm) of the path's Catmull-Rom curve from the true centre line, 2 mm at each end left out.
void PrintAccuracy(const char* name, const CPointPath& path, const vx::studygen::CanalLine& line, double voxel)
{
    // The curve and the centre line are both in voxels, so a distance becomes millimetres only
    // when it is multiplied by the voxel size.
    CPointPath curve;
    if (!curve.ResampleCatmullRom(path, 0.1f))
        return;
    std::vector<double> d;
    for (const CPt3Df& p : curve.Points()) {
        double best = 1e30;
        std::size_t at = 0;
        // A full scan finds the nearest stored point of the true line, not the nearest spot
        // between two points, so the spacing of those points limits how small a distance can get.
        for (std::size_t i = 0; i < line.points.size(); ++i) {
            const double e = std::hypot(p.x - line.points[i].x, p.y - line.points[i].y, p.z - line.points[i].z);
            if (e < best) {
                best = e;
                at = i;
            }
        }
        // The ends are cut by the index of the nearest true point: with 100 points, indices 20 to
        // 79 count. Adding 20 to the index, rather than taking it from the unsigned size, avoids a
        // wrap on short lines. A line of 40 points or fewer keeps nothing.
        if (at >= 20 && at + 20 < line.points.size())
            d.push_back(best * voxel);
    }
    // The mean divides by the count and the maximum reads the last element, so an empty list has
    // to leave here.
    if (d.empty())
        return;
    // Both the percentile and the maximum rely on ascending order. With 200 distances the
    // percentile reads index 189, which is 0.95 x 199 cut to an integer.
    std::sort(d.begin(), d.end());
    double sum = 0;
    for (double e : d)
        sum += e;
    std::printf("%s distance mean: %.3f mm\n%s distance p95: %.3f mm\n%s distance max: %.3f mm\n", name,
                sum / d.size(), name, d[static_cast<std::size_t>(0.95 * (d.size() - 1))], name, d.back());
}

// Our derivative volumes and tube analysis against a Hessian-based vesselness of the same box and scale.
void CompareTubeStages(const NCEVolumeInfo& box, int runs)
{
    // The box bounds are inclusive, hence the added 1: bounds 0 and 159 span 160 voxels.
    const int w = box.m_nX1 - box.m_nX0 + 1, h = box.m_nY1 - box.m_nY0 + 1, d = box.m_nZ1 - box.m_nZ0 + 1;
    CVolStack<std::int16_t> v[6];
    for (auto& s : v)
        s.Allocate(w, h, d);
    CGaussDerivativeFilter filter(box);
    // Derivative orders along x, y and z, giving the volumes in the order xx, xy, xz, yy, yz, zz.
    // The analysis takes the three diagonal ones first, which is why it is passed indices 0, 3, 5
    // and then 1, 2, 4. A change to the order here must be matched there.
    const int orders[6][3] = {{2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1}, {0, 0, 2}};
    const double ours = MedianMs(runs, [&] {
        for (int i = 0; i < 6; ++i)
            filter.Apply(v[i], kHessianSigma, orders[i][0], orders[i][1], orders[i][2]);
        AnalyseHessian(v[0], v[3], v[5], v[1], v[2], v[4], w, h, d, nullptr);
    });
    std::printf("derivatives and tube analysis (%d x %d x %d): %.1f ms\n", w, h, d, ours);
#ifdef VEXA_BENCH_ITK
    using Image = itk::Image<float, 3>;
    Image::Pointer image = Image::New();
    Image::RegionType region;
    region.SetSize({{static_cast<itk::SizeValueType>(w), static_cast<itk::SizeValueType>(h),
                     static_cast<itk::SizeValueType>(d)}});
    image->SetRegions(region);
    // ITK takes sigma in physical units, so the image needs the real voxel size for the same sigma
    // to mean the same scale.
    const double spacing[3] = {box.m_fVoxelSizeX, box.m_fVoxelSizeY, box.m_fVoxelSizeZ};
    image->SetSpacing(spacing);
    image->Allocate();
    // The grey values are negated because ITK's vesselness answers to bright tubes, while the
    // canal is darker than the bone around it. The slices cover the whole volume, so the box
    // origin is added to each index.
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image->SetPixel({{x, y, z}}, -static_cast<float>(
                    box.m_ppSlices[box.m_nZ0 + z][static_cast<std::size_t>(box.m_nY0 + y) * box.m_nColumns + box.m_nX0 + x]));
    using Hessian = itk::HessianRecursiveGaussianImageFilter<Image>;
    using Vesselness = itk::Hessian3DToVesselnessMeasureImageFilter<float>;
    // The filters are made anew in each run, since an ITK pipeline that is up to date does no work
    // on a further update and would time as almost nothing.
    const double itkMs = MedianMs(runs, [&] {
        Hessian::Pointer hessian = Hessian::New();
        hessian->SetInput(image);
        hessian->SetSigma(kHessianSigma);
        Vesselness::Pointer vesselness = Vesselness::New();
        vesselness->SetInput(hessian->GetOutput());
        vesselness->Update();
    });
    std::printf("ITK Hessian and vesselness (same box, sigma %.4f mm): %.1f ms\n", kHessianSigma, itkMs);
    std::printf("ratio derivatives and tube analysis vs ITK: %.2f\n", ours / itkMs);
#else
    std::printf("ITK not found: no comparison of the tube stages (scripts/bench-deps.sh installs it)\n");
#endif
}

// Times the whole extraction first, then repeats its steps through the context and the tracer to
// read the figures per stage, which the plain call does not return. The end-to-end median also
// sets the moments of the stop requests at the end.
void RunCase(const Case& c, int runs, bool compareTubes)
{
    vx::studygen::PhantomSpec spec;
    spec.kind = vx::studygen::PhantomKind::Canal;
    spec.columns = c.columns;
    spec.rows = c.rows;
    spec.slices = c.slices;
    spec.voxelSizeMm = spec.sliceSpacingMm = c.voxel;
    vx::studygen::PhantomVolume v = vx::studygen::GeneratePhantom(spec);
    const vx::studygen::CanalLine& line = v.truth.canalLines.at(0);
    std::vector<std::int16_t*> slices = v.SlicePointers();
    std::vector<std::uint16_t> marked;
    // Points are passed as flat x, y, z triples of 16-bit values. The results use the same layout,
    // so their sizes are divided by 3 when printed.
    for (const auto& m : line.marked)
        marked.insert(marked.end(), {std::uint16_t(m.x), std::uint16_t(m.y), std::uint16_t(m.z)});
    std::vector<std::uint16_t> path16, voxels;
    std::int32_t grade = 0;
    CNCEParams params;
    params.m_ppSlices = slices.data();
    params.m_nColumns = v.columns;
    params.m_nRows = v.rows;
    params.m_nSlices = v.slices;
    params.m_fVoxelSize = static_cast<float>(c.voxel);
    // The parameters hold bare pointers to these local vectors, which must therefore outlive every
    // extraction below, the stopped ones included.
    params.m_pMarkedPath = &marked;
    params.m_pCanalPath = &path16;
    params.m_pCanalVoxels = &voxels;
    params.m_pnGrade = &grade;
    int result = 0;
    const double total = MedianMs(runs, [&] { result = NCEExtractCanal(&params); });

    CNCEContext context;
    context.Setup(params);
    context.OrderMarkedPoints();
    context.ComputeWorkingBox();
    // Copied before the tracer runs, so it keeps the original box; the sizes below are read from
    // the context after the run and show the box the tracing ended with.
    const NCEVolumeInfo box = context.m_info;
    CCanalTracer tracer(context.m_info);
    tracer.Run();
    const CanalTraceFigures& f = tracer.m_figures;
    // The memory figure is computed from the box, not measured. A box of 140 x 100 x 60 has
    // 840,000 voxels: at 22 bytes each that is 17.6 MB, and 19.2 MB with the 2 further bytes of a
    // resampled box.
    const long long w = context.m_info.m_nX1 - context.m_info.m_nX0 + 1;
    const long long h = context.m_info.m_nY1 - context.m_info.m_nY0 + 1;
    const long long d = context.m_info.m_nZ1 - context.m_info.m_nZ0 + 1;
    // Six 16-bit derivative volumes, the mask, 32-bit distances and queue positions, 8-bit predecessors, and the
    // resampled sub-volume.
    const double mb = (w * h * d * (12 + 1 + 4 + 4 + 1) + (f.resampled ? w * h * d * 2 : 0)) / 1048576.0;
    std::printf("%s result: %d (grade %d, %zu path points, %zu canal voxels)\n", c.name, result, grade,
                path16.size() / 3, voxels.size() / 3);
    std::printf("%s working box: %d x %d x %d (original %d x %d x %d)\n", c.name, int(w), int(h), int(d),
                box.m_nX1 - box.m_nX0 + 1, box.m_nY1 - box.m_nY0 + 1, box.m_nZ1 - box.m_nZ0 + 1);
    std::printf("%s end to end: %.1f ms\n", c.name, total);
    std::printf("%s resample: %.1f ms\n%s derivatives: %.1f ms\n%s tube analysis: %.1f ms\n%s edge mask: %.1f ms\n"
                "%s intensity gate: %.1f ms\n%s path search: %.1f ms\n%s smoothing: %.1f ms\n",
                c.name, f.resampleMs, c.name, f.derivativesMs, c.name, f.tubeMs, c.name, f.edgeMs, c.name, f.gateMs,
                c.name, f.pathMs, c.name, f.smoothMs);
    std::printf("%s peak extra memory: %.1f MB\n", c.name, mb);
    std::printf("%s maximum distance: %u\n%s largest bucket: %d entries\n", c.name, f.maxDistance, c.name,
                f.largestBucket);
    PrintAccuracy(c.name, context.m_path, line, c.voxel);
    if (compareTubes)
        CompareTubeStages(box, runs);

    // How soon a stop request ends a running extraction: requests at several moments of the run.
    double worst = 0.0;
    for (double at : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        std::int32_t cancel = 0;
        // The copy shares the inputs and the output vectors with the timed runs; only the stop
        // flag is added.
        CNCEParams stopped = params;
        stopped.m_pnCancel = &cancel;
        // Written by the stopper thread and read only after the join, which orders the two
        // accesses, so it needs no atomic.
        std::chrono::steady_clock::time_point requested;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(at * total));
            requested = std::chrono::steady_clock::now();
            // The flag is a plain integer in the parameters, hence the atomic reference. Relaxed
            // order is enough, as no other data is handed over with it.
            std::atomic_ref<std::int32_t>(cancel).store(1, std::memory_order_relaxed);
        });
        const int r = NCEExtractCanal(&stopped);
        // Taken before the join, so that waiting for the stopper thread does not count as latency.
        const auto end = std::chrono::steady_clock::now();
        stopper.join();
        // A run that finished in spite of the request returns NCE_OK and says nothing about
        // latency, so it is left out. If all five finish, the printed figure is 0.0.
        if (r != NCE_OK)
            worst = std::max(worst, std::chrono::duration<double, std::milli>(end - requested).count());
    }
    std::printf("%s stop latency (worst of 5): %.1f ms\n", c.name, worst);
}

// The bucket-queue search against a binary-heap search with the same step costs on a random box.
void ComparePathSearch(int runs)
{
    const int w = 160, h = 60, d = 70;
    CVolStack<std::int16_t> cost, dx, dy, dz;
    CVolStack<std::uint8_t> mask;
    for (auto* v : {&cost, &dx, &dy, &dz})
        v->Allocate(w, h, d);
    mask.Allocate(w, h, d);
    // The fixed seed gives the same box in each run of the program, which keeps the figures
    // comparable.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> c(0, 4096), dir(-2896, 2896), m(0, 9);
    for (int z = 0; z < d; ++z)
        for (int i = 0; i < w * h; ++i) {
            cost.m_ppData[z][i] = static_cast<std::int16_t>(c(random));
            dx.m_ppData[z][i] = static_cast<std::int16_t>(dir(random));
            dy.m_ppData[z][i] = static_cast<std::int16_t>(dir(random));
            dz.m_ppData[z][i] = static_cast<std::int16_t>(dir(random));
            // The draw is 0 to 9, so about one voxel in ten is marked, some 67,000 of the 672,000.
            mask.m_ppData[z][i] = m(random) == 0 ? 1 : 0;
        }
    CPointPath path;
    NCEVolumeInfo info;
    info.m_nColumns = w;
    info.m_nRows = h;
    info.m_nSlices = d;
    info.m_nX0 = info.m_nY0 = info.m_nZ0 = 0;
    info.m_nX1 = w - 1;
    info.m_nY1 = h - 1;
    info.m_nZ1 = d - 1;
    info.m_pPath = &path;
    CMinimalPathSearch search(info);
    // Must come before both searches: the heap version below also asks this object for its step
    // costs.
    search.Prepare(cost, dx, dy, dz, mask);
    const NCEPoint16 source{0, 0, 0}, target{w - 1, h - 1, d - 1};
    const double buckets = MedianMs(runs, [&] { search.SearchSegment(source, target); });

    std::uint32_t heapDistance = 0;
    const double heap = MedianMs(runs, [&] {
        std::vector<std::uint32_t> dist(static_cast<std::size_t>(w) * h * d, 0xFFFFFFFFu);
        using Entry = std::pair<std::uint32_t, int>;
        // Ordering by greater turns the queue into a min-heap on distance, with the voxel index
        // breaking ties.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
        // x runs fastest, then y, then z. The target (159, 59, 69) becomes (69 x 60 + 59) x 160 +
        // 159 = 671999, and the divisions in the loop turn that back into the same point.
        auto index = [&](const NCEPoint16& p) { return (p.z * h + p.y) * w + p.x; };
        dist[static_cast<std::size_t>(index(source))] = 0;
        queue.push({0, index(source)});
        while (!queue.empty()) {
            const auto [du, iu] = queue.top();
            queue.pop();
            // Entries are not updated in place: a shorter distance pushes a second entry, and the
            // outdated one is dropped here when its distance no longer matches.
            if (du != dist[static_cast<std::size_t>(iu)])
                continue;
            const NCEPoint16 u{std::int16_t(iu % w), std::int16_t(iu / w % h), std::int16_t(iu / (w * h))};
            if (u == target) {
                heapDistance = du;
                break;
            }
            // Neighbours are numbered 1 to 26, and the same number selects the offset and goes to
            // the step cost.
            for (int k = 1; k <= 26; ++k) {
                const NCEPoint16 n = u + CMinimalPathSearch::kOffsets[k];
                // Checked before the index is formed, because a point outside the box could map to
                // a valid index of another row.
                if (n.x < 0 || n.y < 0 || n.z < 0 || n.x >= w || n.y >= h || n.z >= d)
                    continue;
                const std::uint32_t nd = du + static_cast<std::uint32_t>(search.StepCost(u, n, k));
                if (nd < dist[static_cast<std::size_t>(index(n))]) {
                    dist[static_cast<std::size_t>(index(n))] = nd;
                    queue.push({nd, index(n)});
                }
            }
        }
    });
    std::printf("path search, bucket queue (160 x 60 x 70, corner to corner): %.1f ms\n", buckets);
    std::printf("path search, binary heap: %.1f ms (distance %u)\n", heap, heapDistance);
    std::printf("ratio path search vs binary heap: %.2f\n", buckets / heap);
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so at least one run is timed.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const Case cases[] = {
        {"N1", 160, 160, 100, 0.4},
        {"N1-fine", 416, 416, 160, 0.25},
        {"box-0.3x400", 400, 400, 134, 0.3},
    };
    // Comparing addresses works only because the loop variable is a reference. The tube comparison
    // runs for the first case alone.
    for (const Case& c : cases)
        RunCase(c, runs, &c == &cases[0]);
    ComparePathSearch(runs);
    return 0;
}
