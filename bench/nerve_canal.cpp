// The Implant screen's nerve canals on the head phantom: the estimation of both canals by the two workers side by
// side (marked at each canal's ends and middle, as a user does), and the rebuild of the canal overlay for the three
// panes (panoramic, axial at a canal slice, with their display zooms) and the 21 cells of the 7 x 3 grid. Goal for
// the rebuild: under 50 ms.
//
// Usage: nerve_canal [columns rows slices voxel-mm [runs]]   (default 512 512 400 0.3, 3 runs)

#include "bench/BenchTiming.h"
#include "platform/Sync.h"
#include "screens/implant/WorkerThreadGetNerveCanal.h"
#include "screens/implant/model/NerveCanal.h"
#include "tools/studygen/Phantom.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vx::implant;

namespace {

// The panoramic column of a volume point: the nearest sample of the arch curve (its height ignored).
int NearestColumn(const std::vector<vx::studygen::Point2>& curve, const CanalPoint& p)
{
    int best = -1;
    double bestDistance = 1e30;
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const double d = std::hypot(curve[i].x - p.x, curve[i].y - p.y);
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vx::studygen::PhantomSpec spec;
    spec.columns = argc > 1 ? std::atoi(argv[1]) : 512;
    spec.rows = argc > 2 ? std::atoi(argv[2]) : 512;
    spec.slices = argc > 3 ? std::atoi(argv[3]) : 400;
    spec.voxelSizeMm = spec.sliceSpacingMm = argc > 4 ? std::atof(argv[4]) : 0.3;
    const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
    const std::string fault = vx::studygen::CheckPhantomSpec(spec);
    if (!fault.empty()) {
        std::fprintf(stderr, "nerve_canal: %s\n", fault.c_str());
        return 2;
    }
    vx::studygen::PhantomVolume volume = vx::studygen::GeneratePhantom(spec);
    std::vector<short*> slices;
    for (int z = 0; z < spec.slices; ++z)
        slices.push_back(volume.Slice(z));

    std::vector<CanalPoint> marked;
    for (const vx::studygen::CanalLine& line : volume.truth.canalLines) {
        const vx::studygen::Point3& mid = line.points[line.points.size() / 2];
        for (const vx::studygen::Point3& p : {line.marked[0], mid, line.marked[1]})
            marked.push_back({int(std::lround(p.x)), int(std::lround(p.y)), int(std::lround(p.z))});
    }

    // Both canals, the two workers side by side.
    NerveCanalSet set;
    const double estimateMs = vx::bench::MedianMs(runs, [&] {
        CWorkerThreadGetNerveCanal* workers[2] = {new CWorkerThreadGetNerveCanal(), new CWorkerThreadGetNerveCanal()};
        for (int side = 0; side < 2; ++side) {
            CWorkerThreadGetNerveCanal* w = workers[side];
            w->CreateThread(CREATE_SUSPENDED);
            w->m_ppSlices = slices.data();
            w->m_nColumns = spec.columns;
            w->m_nRows = spec.rows;
            w->m_nSlices = spec.slices;
            w->m_nSliceSize = spec.columns * spec.rows;
            w->m_dVoxelSize = spec.voxelSizeMm;
            w->m_vecMarkedPoints = marked;
            w->m_bRun = 1;
            w->m_bLeft = BYTE(side);
        }
        for (CWorkerThreadGetNerveCanal* w : workers)
            w->ResumeThread();
        set = NerveCanalSet{};
        for (CWorkerThreadGetNerveCanal* w : workers) {
            WaitForSingleObject(*w, INFINITE);
            (w->m_bLeft ? set.left : set.right) = w->ResultPoints();
            CWorkerThreadGetNerveCanal* p = w;
            DeleteWorkerThread(p);
        }
    });
    std::printf("nerve_canal_estimate_both: %.1f ms\n", estimateMs);
    std::printf("nerve_canal_points: %d points\n", set.Count());

    // The arch curve about one sample per voxel, as the panoramic columns.
    std::vector<vx::studygen::Point2> curve;
    for (const vx::studygen::CurvePoint& c : volume.truth.archCurve)
        if (curve.empty() || std::hypot(c.at.x - curve.back().x, c.at.y - curve.back().y) >= 1.0)
            curve.push_back(c.at);
    const std::vector<CanalPoint> points = set.All();
    const int panoWidth = int(curve.size()), panoHeight = spec.slices;
    const double paneZoom = 1.6, sectionZoom = 1.5;
    const int axialSlice = points.empty() ? spec.slices / 2 : points[points.size() / 3].z;
    constexpr int kCells = 21;
    const int sectionWidth = int(std::lround(30.0 / spec.voxelSizeMm)) + 1;
    std::size_t pixels = 0;
    const double rebuildMs = vx::bench::MedianMs(runs, [&] {
        pixels = 0;
        std::vector<PixelPoint> pano, axial;
        for (const CanalPoint& p : points) {
            const int column = NearestColumn(curve, p);
            if (column >= 0)
                pano.push_back({column, p.z});
            if (InAxialSlab(p.z, axialSlice, 1))
                axial.push_back({p.x, p.y});
        }
        pixels += BuildOverlayPixels(pano, panoWidth, panoHeight, int(panoWidth * paneZoom), int(panoHeight * paneZoom))
                      .size();
        pixels += BuildOverlayPixels(axial, spec.columns, spec.rows, int(spec.columns * paneZoom),
                                     int(spec.rows * paneZoom))
                      .size();
        for (int cell = 0; cell < kCells; ++cell) {
            const vx::studygen::CurvePoint& c =
                volume.truth.archCurve[volume.truth.archCurve.size() * std::size_t(cell + 1) / (kCells + 1)];
            const double half = sectionWidth / 2.0;
            SectionGeometry g{c.at.x - c.normal.x * half, c.at.y - c.normal.y * half, c.at.x + c.normal.x * half,
                              c.at.y + c.normal.y * half, sectionWidth, spec.slices, false};
            pixels += BuildOverlayPixels(SectionCanalPixels(points, g, 2.0), g.width, g.height,
                                         int(g.width * sectionZoom), int(g.height * sectionZoom))
                          .size();
        }
    });
    std::printf("nerve_canal_overlay_rebuild: %.2f ms\n", rebuildMs);
    std::printf("nerve_canal_overlay_pixels: %zu pixels\n", pixels);
    std::printf("ratio nerve_canal_overlay_rebuild_vs_goal_50ms: %.3f\n", rebuildMs / 50.0);
    return 0;
}
