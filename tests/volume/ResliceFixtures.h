// Small volumes and an independent per-pixel rendering of rotated views for the reslice engine's tests.
#pragma once

#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace vx::test {

struct TestVolume {
    int columns = 0;
    int rows = 0;
    int slices = 0;
    std::vector<std::vector<short>> data;
    std::vector<short*> pointers;

    TestVolume(int c, int r, int s, const std::function<short(int, int, int)>& value) : columns(c), rows(r), slices(s)
    {
        data.resize(s);
        for (int z = 0; z < s; ++z) {
            data[z].resize(static_cast<std::size_t>(c) * r);
            for (int y = 0; y < r; ++y)
                for (int x = 0; x < c; ++x)
                    data[z][static_cast<std::size_t>(y) * c + x] = value(x, y, z);
            pointers.push_back(data[z].data());
        }
    }
    short At(int x, int y, int z) const { return data[z][static_cast<std::size_t>(y) * columns + x]; }
    AppInputs App(double thickness = 0.4, bool limit = false, const QString& workup = QString()) const
    {
        AppInputs app;
        app.ppSlices = pointers.data();
        app.nColumns = columns;
        app.nRows = rows;
        app.nSlices = slices;
        app.dVoxelSize = thickness;
        app.bLimitAxialSlab = limit;
        app.szWorkupFolder = workup;
        return app;
    }
};

// The same volume with its slices one after the other in one block, as the application holds a loaded volume.
struct OneBlockVolume {
    std::vector<short> block;
    std::vector<short*> pointers;

    explicit OneBlockVolume(const TestVolume& v)
    {
        const std::size_t slice = static_cast<std::size_t>(v.columns) * v.rows;
        block.resize(slice * v.slices);
        for (int z = 0; z < v.slices; ++z) {
            std::copy(v.data[z].begin(), v.data[z].end(), block.begin() + static_cast<std::ptrdiff_t>(slice * z));
            pointers.push_back(block.data() + slice * z);
        }
    }
};

// A head-like phantom: air around an ellipsoid of soft tissue with a bone shell, a dense box and a few bright spots.
inline short HeadPhantom(int x, int y, int z, int c, int r, int s)
{
    const double dx = (x - c / 2.0) / (0.42 * c);
    const double dy = (y - r / 2.0) / (0.4 * r);
    const double dz = (z - s / 2.0) / (0.45 * s);
    const double q = std::sqrt(dx * dx + dy * dy + dz * dz);
    int v = -1000;
    if (q < 0.85)
        v = 40 + (x * 7 + y * 3 + z * 11) % 60;
    else if (q < 1.0)
        v = 1200 + (x + y + z) % 300;
    if (x > c / 3 && x < c / 2 && y > r / 4 && y < r / 2 && z > s / 3 && z < (2 * s) / 3)
        v = 2500;
    if ((x * 13 + y * 7 + z * 5) % 97 == 0)
        v = 3000;
    if ((x * 3 + y * 5 + z * 7) % 89 == 0)
        v = -32500;  // missing samples inside the volume
    return static_cast<short>(v);
}

inline TestVolume MakeHead(int c, int r, int s)
{
    return TestVolume(c, r, s, [c, r, s](int x, int y, int z) { return HeadPhantom(x, y, z, c, r, s); });
}

// The rotated view of an engine after SetupFromRotation, pixel by pixel through the engine's public operations:
// the start point of pixel (k, r) is B + r step sign(h) V - k step U, the line through it along D is clipped to the
// box, the first segment of the view fixes the direction, and each pixel is the projection (or, for a thin view,
// the sample at its start point); -32500 leaves the fill.
inline std::vector<short> ReferenceView(CWorkerThreadRotateVolume& e)
{
    const int w = e.m_nWorkWidth;
    const int h = e.m_nWorkHeight;
    std::vector<short> image(static_cast<std::size_t>(w) * h, e.m_sFill);
    double D[3], U[3], V[3], half;
    switch (e.m_nViewKind) {
    case 26:
    case 31:
        for (int i = 0; i < 3; ++i) {
            D[i] = -e.m_vBasisZ[i];
            U[i] = e.m_vBasisX[i];
            V[i] = e.m_vBasisY[i];
        }
        half = -0.5 * e.m_nBoxY;
        break;
    case 27:
        for (int i = 0; i < 3; ++i) {
            D[i] = e.m_vBasisY[i];
            U[i] = e.m_vBasisX[i];
            V[i] = e.m_vBasisZ[i];
        }
        half = 0.5 * e.m_nBoxZ;
        break;
    case 28:
        for (int i = 0; i < 3; ++i) {
            D[i] = e.m_vBasisX[i];
            U[i] = -e.m_vBasisY[i];
            V[i] = e.m_vBasisZ[i];
        }
        half = 0.5 * e.m_nBoxZ;
        break;
    default:
        return image;
    }
    const int halfU = (e.m_nViewKind == 28 ? e.m_nBoxY : e.m_nBoxX) / 2;
    const double lu = std::sqrt(U[0] * U[0] + U[1] * U[1] + U[2] * U[2]);
    const double lv = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    for (int i = 0; i < 3; ++i) {
        U[i] *= 1.0 / lu;
        V[i] *= 1.0 / lv;
    }
    const double sign = half > 0 ? 1.0 : (half < 0 ? -1.0 : 0.0);
    double base[3];
    for (int i = 0; i < 3; ++i)
        base[i] = e.m_dCentre[i] + halfU * U[i] - half * V[i];
    bool first = true;
    bool thin = false;
    double dir[3] = {0, 0, 0};
    for (int r = 0; r < h; ++r) {
        for (int k = 0; k < w; ++k) {
            double p[3];
            for (int i = 0; i < 3; ++i)
                p[i] = (base[i] + static_cast<double>(r) * e.m_nStep * sign * V[i]) -
                       static_cast<double>(k) * e.m_nStep * U[i];
            RaySegment seg;
            if (!e.ClipRayToBox(p, D, seg))
                continue;
            if (first) {
                double len2 = 0;
                for (int i = 0; i < 3; ++i) {
                    dir[i] = seg.end[i] - seg.start[i];
                    len2 += dir[i] * dir[i];
                }
                const double len = std::sqrt(len2);
                for (int i = 0; i < 3; ++i)
                    dir[i] *= 1.0 / len;
                thin = len < 2.0;
                first = false;
            }
            const short v = thin ? e.SampleTrilinear(static_cast<int>(1024.0 * p[0]), static_cast<int>(1024.0 * p[1]),
                                                     static_cast<int>(1024.0 * p[2]))
                                 : e.ProjectRay(seg, dir);
            if (v != OUTSIDE_SAMPLE)
                image[static_cast<std::size_t>(r) * w + k] = v;
        }
    }
    return image;
}

// Renders the engine's view straight into an image of its working size.
inline std::vector<short> RenderAtWorkSize(CWorkerThreadRotateVolume& e, short initial, bool* completed)
{
    std::vector<short> out(static_cast<std::size_t>(e.m_nWorkWidth) * e.m_nWorkHeight, initial);
    e.m_psOutput = out.data();
    e.m_nOutWidth = e.m_nWorkWidth;
    e.m_nOutHeight = e.m_nWorkHeight;
    *completed = e.RenderRotatedView();
    return out;
}

} // namespace vx::test
